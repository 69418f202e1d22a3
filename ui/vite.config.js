import { defineConfig } from 'vite';

// The development server (a CAISSE_DEV_SERVER build of the window loads the
// page from it) sends the embedded page's policy, with scripts from this
// origin and connections back to it only (Vite's live-reload socket).
const devPolicy = [
  "base-uri 'none'",
  "connect-src 'self' ws://127.0.0.1:1420",
  "default-src 'self'",
  "form-action 'none'",
  "img-src 'self' data: asset: asset://localhost",
  "object-src 'none'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
].join('; ');

const jsx = { runtime: 'automatic', importSource: 'preact' };

// One script bundle and one style sheet, nothing inlined: the page's policy
// allows scripts only from the bundle whose hash the program carries.
export default defineConfig({
  oxc: { jsx },
  // The development server's dependency scan compiles the page too.
  optimizeDeps: { rolldownOptions: { transform: { jsx } } },
  build: {
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1', headers: { 'Content-Security-Policy': devPolicy } },
  test: { environment: 'jsdom', include: ['test/unit/**/*.test.js'] },
});

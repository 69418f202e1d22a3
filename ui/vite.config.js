import { defineConfig } from 'vite';

// One script bundle and one style sheet, nothing inlined: the page's policy
// allows scripts only from the bundle whose hash the program carries.
export default defineConfig({
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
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
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: { environment: 'jsdom', include: ['test/unit/**/*.test.js'] },
});

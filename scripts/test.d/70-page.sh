# The page: component tests with a fake bridge, then the real bundle in
# headless Chromium against the test host (scripted core, and the real core
# with the fake back office). Every server binds 127.0.0.1 and is started and
# stopped by the test file that needs it.
set -euo pipefail
cd "$CAISSE_ROOT"
ninja -C build -j "$CAISSE_JOBS" caisse-harness fake-backoffice
export CAISSE_ROOT
cd ui
node node_modules/vitest/vitest.mjs run
# Each file has its own servers, ports and folders: they run side by side.
node --test --test-concurrency=4 test/page/
# Figures of the selling screen with 2,000 and 20,000 articles (printed, never judged).
node test/bench/grille.mjs

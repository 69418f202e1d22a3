// Injected at document start by the window test (after `const CASES = …;`):
// checks the page, the bridge, the events, the photos and the navigation
// rules from inside the real window, then reports through test_report.
(() => {
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(test, ms = 5000) {
    const start = Date.now();
    while (!test()) {
      if (Date.now() - start > ms) return false;
      await wait(20);
    }
    return true;
  }
  const loadImage = (src) =>
    new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth > 0);
      img.onerror = () => resolve(false);
      img.src = src;
    });

  // Each answer's text exactly as the window handed it to the bridge.
  const rawAnswers = [];
  const handler = window.webkit.messageHandlers.caisse;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => post(message).then((text) => (rawAnswers.push(text), text));

  window.addEventListener('load', async () => {
    const r = {};
    const b = window.__CAISSE__;
    try {
      r.pageMounted = await until(() => (document.querySelector('main')?.textContent ?? '').includes('Command state not found'));
      r.pageText = document.querySelector('main')?.textContent ?? '';
      r.stylesheet = getComputedStyle(document.body).backgroundColor;
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(script);
      // A refused script reports its refusal; one that ran has run by now.
      await until(() => violations.some((v) => v.startsWith('script-src-elem')), 3000);
      r.inlineRan = window.__inlineRan === true;
      r.secure = window.isSecureContext;
      r.randomUUID = typeof crypto.randomUUID === 'function';

      r.cases = [];
      for (const c of CASES) {
        rawAnswers.length = 0;
        const env = await b.invoke(c.name, c.args);
        r.cases.push({ name: c.name, raw: rawAnswers[0], parsed: env, want: JSON.stringify(c.envelope) });
      }
      const order = [];
      const waits = await Promise.all([400, 10, 150].map((ms) => b.invoke('test_wait', { ms }).then((e) => { order.push(ms); return e.value; })));
      r.concurrent = { values: waits, order };

      let hits = 0;
      const handler = b.transformCallback(() => hits++);
      const listen = await b.invoke('plugin:event|listen', { event: 'caisse', target: { kind: 'Any' }, handler });
      await b.invoke('test_emit', {});
      r.eventReached = await until(() => hits === 1, 3000);
      await b.invoke('plugin:event|unlisten', { event: 'caisse', eventId: listen.value });
      // A listener still in place hears the next event: once it has, the
      // removed one would have heard the same event too.
      let witnessed = 0;
      const witness = b.transformCallback(() => witnessed++);
      await b.invoke('plugin:event|listen', { event: 'caisse', target: { kind: 'Any' }, handler: witness });
      await b.invoke('test_emit', {});
      r.witnessReached = await until(() => witnessed === 1, 3000);
      r.hitsAfterUnlisten = hits;
      r.forbiddenBuiltin = await b.invoke('plugin:window|close', {});

      const data = (await b.invoke('test_paths', {})).value.data;
      const url = (p) => `${b.assetOrigin}/${encodeURIComponent(p)}`;
      r.photos = {
        inside: await loadImage(url(`${data}/photos/inside`)),
        subfolder: await loadImage(url(`${data}/photos/sub/inner`)),
        outside: await loadImage(url(`${data}/outside`)),
        dotdot: await loadImage(url(`${data}/photos/../outside`)),
        encodedDotdot: await loadImage(`${b.assetOrigin}/${encodeURIComponent(`${data}/photos/`)}..%2Foutside`),
        database: await loadImage(url(`${data}/caisse.db`)),
        hardLink: await loadImage(url(`${data}/photos/hard-link`)),
        softLink: await loadImage(url(`${data}/photos/soft-link`)),
      };
      r.windowOpen = window.open('https://example.com/');
      r.windowOpenRefused = r.windowOpen === null;
      delete r.windowOpen;
      // A refused navigation leaves nothing the page can see, and one let
      // through replaces this document before it reports (the test then
      // fails for want of a report): a pause is the only way to give a
      // wrongly allowed navigation the time to land.
      location.href = 'https://example.com/';
      await wait(300);
      location.href = 'file:///etc/passwd';
      await wait(300);
      r.stayed = location.href;
    } catch (e) {
      r.error = String((e && e.stack) || e);
    }
    r.violations = violations;
    await b.invoke('test_report', { report: JSON.stringify(r) });
  });
})();

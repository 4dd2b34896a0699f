/**
 * Scenario "news-hub": the news hub with long clusters, inside the page, in the shell's web view and
 * in Chromium alike.
 *
 * The simulated engine gets a news scene with 200 items in every category (six clusters, each
 * showing its first 3 items). On "#/news" the first five clusters are expanded to all 200 items with
 * their more buttons (a page of 40 a click, the fifth page 37), then:
 *
 * - expanded render: the chip of the sixth (unexpanded) category, then "全部" again: the six cards
 *   mount anew (their keys carry their place in the list), 1,003 rows in all, of which the lists
 *   mount the first block of each and the blocks within reach of the column's view; the figure
 *   runs to the end of the last frame that mounted a block (\`settle\`). Clicked inside an
 *   animation-frame callback, so the figure is the main thread's work from the click to the end of
 *   that frame (React's render and commit, style, layout and paint), without waiting for a frame to
 *   begin; median of five. Style and layout are forced at the commit (\`offsetHeight\`), so that
 *   share is told apart from the drawing without adding work;
 * - a page appended: the more button scrolled into view as a user sees it, then from the click to
 *   the end of the last frame that mounts the 40 new rows; beside it the page's own work, from the
 *   answer's arrival to the rows committed and laid out (goal ≤ 50 ms), since the rest is the
 *   request and the frames of the web view (the request to the engine, the render and the drawing, and the wait for that frame), the
 *   median and the worst of the 25 pages of a run; the request's share (resource timing) and the
 *   style and layout of the median page beside it;
 * - subscription toggle: the check box of the sixth category clicked to the end of the frame that
 *   shows it flipped, with the 1,003 rows on screen, and the same with only the 18 rows of the
 *   unexpanded clusters: with the cards memoised and nothing else depending on the rows, the two
 *   cost the same. Beside it the whole round
 *   trip: the engine's answer, the digest read again and the cluster of that category gone or back.
 */
import { round } from './procs.ts';
import { scenario, type ScenarioRun } from './scenarios.ts';

const ITEMS = 200;
const EXPAND = 5;
const RENDERS = 5;
const TOGGLE_PAIRS = 2;

/** Helpers defined once in the page as `B.news`. */
const PAGE = String.raw`
const q = (s, root = document) => root.querySelector(s);
const qa = (s, root = document) => [...root.querySelectorAll(s)];
const clusters = () => qa('[data-testid=news-cluster]');
/** The rows a list holds: those mounted and those whose block waits to come within reach. */
const rows = (root = document) =>
  root.querySelectorAll('[data-testid=news-item]').length +
  [...root.querySelectorAll('[data-testid=news-rows-pending]')].reduce((n, el) => n + Number(el.dataset.rows || 0), 0);
const mountedRows = (root = document) => root.querySelectorAll('[data-testid=news-item]').length;
const endOfFrame = () => new Promise((r) => requestAnimationFrame(() => {
  const ch = new MessageChannel();
  ch.port1.onmessage = () => r(performance.now());
  ch.port2.postMessage(null);
}));
/**
 * Runs act() at the start of a frame and answers the times from then to the commit that makes
 * done() true and to the end of the first frame that shows it.
 */
const measure = (act, done, timeoutMs = 15000) => new Promise((ok, fail) => {
  requestAnimationFrame(() => {
    let committed = null;
    let laidOut = null;
    let frameOver = false;
    let finished = false;
    const t0 = performance.now();
    const timer = setTimeout(() => { mo.disconnect(); fail(new Error('not shown within ' + timeoutMs + ' ms')); }, timeoutMs);
    const finish = (t1) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      ok({ t0, commit: committed - t0, layout: laidOut - committed, shown: t1 - t0 });
    };
    const check = () => {
      if (committed !== null || !done()) return;
      committed = performance.now();
      mo.disconnect();
      // Style and layout now rather than in the frame: the same work, told apart from the drawing.
      void document.body.offsetHeight;
      laidOut = performance.now();
      // Committed after the frame that began with act(): the next frame shows it.
      if (frameOver) endOfFrame().then(finish);
    };
    const mo = new MutationObserver(check);
    mo.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    act();
    // A task posted now runs once this frame is drawn: the end of the frame that began with act().
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      check();
      frameOver = true;
      if (committed !== null) finish(performance.now());
    };
    ch.port2.postMessage(null);
  });
});
/**
 * After a measured change: the blocks of rows that came within reach mount in the frames after it.
 * Answers the end of the last frame that changed the page, from t0 (null: none changed), once three
 * frames in a row changed nothing.
 */
const settle = (t0) => new Promise((ok) => {
  let last = null;
  let waiting = false;
  let quiet = 0;
  const mo = new MutationObserver(() => {
    quiet = 0;
    if (waiting) return;
    waiting = true;
    endOfFrame().then((t) => { last = t; waiting = false; });
  });
  mo.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const tick = () => requestAnimationFrame(() => {
    if (waiting) quiet = 0;
    else quiet++;
    if (quiet >= 3) {
      mo.disconnect();
      ok(last === null ? null : last - t0);
    } else tick();
  });
  tick();
});
/** Resolves at the commit that makes cond() true (at once if it holds), then at the end of the frame that shows it. */
const waitFor = (cond, what, timeoutMs = 20000) => new Promise((ok, fail) => {
  if (cond()) return endOfFrame().then(ok);
  const timer = setTimeout(() => { mo.disconnect(); fail(new Error('timed out waiting for ' + what)); }, timeoutMs);
  const mo = new MutationObserver(() => {
    if (!cond()) return;
    mo.disconnect();
    clearTimeout(timer);
    endOfFrame().then(ok);
  });
  mo.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
});
/** The request of a cluster page started after t0, as resource timing saw it (null: none recorded). */
const request = (t0) => {
  const e = performance.getEntriesByType('resource').filter((x) => x.name.includes('/news/cluster') && x.startTime >= t0 - 1).pop();
  return e && e.responseEnd > 0 ? e.responseEnd - t0 : null;
};
const checkbox = (id) => q('[data-testid=subscription][data-id="' + id + '"] [role=checkbox]');
const subBusy = () => !!q('[data-testid=subscription][aria-busy=true]');
/** Toggles a subscription and waits for its whole round trip (the answer, the digest read again). */
const toggle = async (id, clustersAfter) => {
  const box = checkbox(id);
  if (!box) throw new Error('no check box for ' + id);
  const before = box.getAttribute('aria-checked');
  const r = await measure(() => box.click(), () => checkbox(id)?.getAttribute('aria-checked') !== before);
  const t1 = await waitFor(() => !subBusy() && clusters().length === clustersAfter, 'the toggle of ' + id + ' to be answered');
  return { click: r.shown, commit: r.commit, layout: r.layout, roundTrip: t1 - r.t0 };
};
B.news = { q, qa, clusters, rows, mountedRows, measure, settle, waitFor, request, toggle, endOfFrame };
return null;
`;

interface Measured {
  /** From the click to the commit that shows the result. */
  commit: number;
  /** The style and layout of that commit. */
  layout: number;
  /** From the click to the end of the frame that shows it. */
  shown: number;
}
interface Toggle {
  click: number;
  commit: number;
  layout: number;
  roundTrip: number;
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

/** Puts every subscription back on (the world outlives a run) and lays the scene over the engine. */
async function prepareEngine(t: ScenarioRun) {
  const base = t.sim.url.replace(/\/$/, '');
  const subs = (await (await fetch(`${base}/api/vuruzavav/news/subscriptions`)).json()) as Array<{ id: string; enabled: boolean }> | null;
  for (const s of subs ?? []) {
    if (s.enabled === false) {
      await fetch(`${base}/api/vuruzavav/news/subscriptions/toggle`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ id: s.id, enabled: true }),
      });
    }
  }
  t.sim.control.setNews({ itemsPerCategory: ITEMS });
}

/** Toggles `id` off and on again TOGGLE_PAIRS times (`count` clusters with it on); answers the measurements. */
async function togglePairs(t: ScenarioRun, id: string, count: number): Promise<Toggle[]> {
  const out: Toggle[] = [];
  for (let i = 0; i < TOGGLE_PAIRS; i++) {
    out.push(await t.eval<Toggle>(`return B.news.toggle(${JSON.stringify(id)}, ${count - 1});`, 60_000));
    out.push(await t.eval<Toggle>(`return B.news.toggle(${JSON.stringify(id)}, ${count});`, 60_000));
  }
  return out;
}

scenario({
  name: 'news-hub',
  description: 'the news hub with five clusters expanded to 200 items each: the 1,000 rows rendered, each page of 40 appended, a subscription toggled beside them',
  figures: {
    newsExpanded: { label: 'news hub: 5 × 200 expanded rows rendered', unit: 'ms', goal: { max: 150 } },
    newsExpandedCommit: { label: '  of it, React render and commit', unit: 'ms' },
    newsExpandedLayout: { label: '  of it, style and layout', unit: 'ms' },
    newsRows: { label: '  rows in the lists', unit: 'count' },
    newsRowsMounted: { label: '  of them mounted (the rest wait out of reach)', unit: 'count' },
    newsPage: { label: 'news hub: a page of 40 appended, median', unit: 'ms' },
    newsPageWorst: { label: '  the worst page of a run', unit: 'ms' },
    newsPageWork: { label: '  the page\'s own work (answer → rows laid out), median', unit: 'ms', decimals: 1, goal: { max: 50 } },
    newsPageWorkWorst: { label: '  the same, the worst page of a run', unit: 'ms', decimals: 1, goal: { max: 50 } },
    newsPageRequest: { label: '  of the median page, the request', unit: 'ms', decimals: 1 },
    newsPageLayout: { label: '  of the median page, style and layout', unit: 'ms', decimals: 1 },
    newsPageLast: { label: '  the last page (200 rows in its card)', unit: 'ms' },
    newsToggle: { label: 'news hub: subscription toggle, rows on screen', unit: 'ms', decimals: 1 },
    newsToggleFew: { label: '  the same with the 18 rows of the unexpanded page', unit: 'ms', decimals: 1 },
    newsToggleRoundTrip: { label: '  click → digest read again and drawn', unit: 'ms' },
  },
  async run(t) {
    await prepareEngine(t);
    try {
      // A fresh visit reads the digest of the scene.
      await t.navigate('/');
      await t.navigate('/news');
      await t.eval(PAGE);
      const hub = await t.eval<{ categories: string[]; counts: string[] }>(
        `await B.news.waitFor(() => B.news.clusters().length > 0 && B.news.clusters().every((c) => c.querySelector('[data-testid=cluster-count]')?.textContent.includes('/ ${ITEMS}')), 'the clusters of ${ITEMS} items');
         return { categories: B.news.clusters().map((c) => c.dataset.category), counts: B.news.clusters().map((c) => c.querySelector('[data-testid=cluster-count]').textContent) };`,
      );
      t.detail('clusters', hub);
      const n = hub.categories.length;
      if (n < EXPAND) throw new Error(`the hub shows ${n} clusters, not at least ${EXPAND}`);
      const expanded = hub.categories.slice(0, EXPAND);
      // The chip and the subscription of a cluster left as it is (else the last expanded one).
      const other = hub.categories[EXPAND] ?? hub.categories[EXPAND - 1];
      const otherIndex = hub.categories.indexOf(other);
      const subscription = `category:${other}`;

      // The toggle with only the unexpanded clusters on screen, after a pair not counted (the first
      // toggles of a page also pay for compiling its code).
      await togglePairs(t, subscription, n);
      const few = await togglePairs(t, subscription, n);

      // Every page of the five clusters, one click at a time.
      const pages: Array<Measured & { category: string; rows: number; request: number | null }> = [];
      for (const category of expanded) {
        for (;;) {
          const p = await t.eval<(Measured & { rows: number; request: number | null }) | null>(
            `const card = () => document.querySelector('[data-testid=news-cluster][data-category=${JSON.stringify(category)}]');
             const more = card()?.querySelector('.lp-news-more');
             if (!more) return null;
             // clicked where a user clicks it: in view, so the new rows mount where it stood
             more.scrollIntoView({ block: 'end' });
             await B.news.endOfFrame();
             await B.news.settle(performance.now());
             const before = B.news.rows(card());
             const want = Math.min(before + 40, ${ITEMS});
             const r = await B.news.measure(() => more.click(), () => card() && B.news.rows(card()) >= want);
             const settled = await B.news.settle(r.t0);
             await B.news.waitFor(() => !card().querySelector('.lp-news-more:disabled'), 'the more button');
             return { commit: r.commit, layout: r.layout, shown: Math.max(r.shown, settled ?? 0), rows: B.news.rows(card()), request: B.news.request(r.t0) };`,
            60_000,
          );
          if (!p) break;
          pages.push({ ...p, category });
        }
      }
      t.detail('pages', pages.map((p) => ({ ...p, commit: round(p.commit, 1), layout: round(p.layout, 1), shown: round(p.shown, 1), request: p.request === null ? null : round(p.request, 1) })));
      const wantRows = ITEMS * EXPAND + 3 * (n - EXPAND);

      // The chip of the other category, then "全部": the cards mount again with every row.
      const renders: Measured[] = [];
      let rowsShown = 0;
      let rowsMounted = 0;
      for (let i = 0; i < RENDERS; i++) {
        const r = await t.eval<Measured & { rows: number; mounted: number }>(
          `const chips = () => [...document.querySelectorAll('[role=toolbar][aria-label="类别"] button')];
           const chip = chips()[${otherIndex + 1}];
           chip.click();
           await B.news.waitFor(() => B.news.clusters().length === 1, 'one cluster');
           await B.sleep(300);
           const r = await B.news.measure(() => chips()[0].click(), () => B.news.clusters().length === ${n} && B.news.rows() >= ${wantRows});
           const settled = await B.news.settle(r.t0);
           await B.sleep(300);
           return { ...r, shown: Math.max(r.shown, settled ?? 0), rows: B.news.rows(), mounted: B.news.mountedRows() };`,
          60_000,
        );
        renders.push(r);
        rowsShown = r.rows;
        rowsMounted = r.mounted;
      }
      t.detail('renders', renders.map((r) => ({ commit: round(r.commit, 1), layout: round(r.layout, 1), shown: round(r.shown, 1) })));

      // The toggle with every expanded row on screen.
      const many = await togglePairs(t, subscription, n);
      t.detail('toggles', { few, many });

      const shown = pages.map((p) => p.shown);
      // What the page itself spends on a page: from the answer's arrival to the new rows rendered,
      // committed and laid out (the request and the waits for the web view's frames left out).
      const work = pages.filter((p) => p.request !== null).map((p) => p.commit - (p.request as number) + p.layout);
      const mid = [...pages].sort((a, b) => a.shown - b.shown)[Math.floor(pages.length / 2)];
      const last = pages.filter((p) => p.rows === ITEMS);
      return {
        newsExpanded: round(median(renders.map((r) => r.shown)), 0),
        newsExpandedCommit: round(median(renders.map((r) => r.commit)), 0),
        newsExpandedLayout: round(median(renders.map((r) => r.layout)), 0),
        newsRows: rowsShown,
        newsRowsMounted: rowsMounted,
        newsPage: round(median(shown), 0),
        newsPageWorst: round(Math.max(...shown), 0),
        newsPageWork: work.length ? round(median(work), 1) : null,
        newsPageWorkWorst: work.length ? round(Math.max(...work), 1) : null,
        newsPageRequest: mid?.request === null || mid === undefined ? null : round(mid.request, 1),
        newsPageLayout: mid === undefined ? null : round(mid.layout, 1),
        newsPageLast: last.length ? round(median(last.map((p) => p.shown)), 0) : null,
        newsToggle: round(median(many.map((x) => x.click)), 1),
        newsToggleFew: round(median(few.map((x) => x.click)), 1),
        newsToggleRoundTrip: round(median(many.map((x) => x.roundTrip)), 0),
      };
    } finally {
      t.sim.control.clearNews();
      await t.navigate('/').catch(() => {});
    }
  },
});

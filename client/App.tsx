import { useEffect, useState } from 'react';
import { HashRouter, Navigate, Route, Routes } from 'react-router-dom';
import { MainWindow } from './core/frame/MainWindow';
import { ChunkFailure, lazyChunk } from './core/frame/lazyChunk';
import { preloadInstrumentList } from './core/palette/metaPreload';
import { closePalette, usePaletteOpen } from './core/palette/paletteStore';
import { useUpdateState } from './core/update/store';
import { TodayPage } from './pages/today/TodayPage';

export type WindowKind = 'main' | 'positions-mini';

/** The pop-out monitor when the fragment begins with "#/positions-mini", else the main window. */
export function windowKind(hash: string = typeof location === 'undefined' ? '' : location.hash): WindowKind {
  return hash.startsWith('#/positions-mini') ? 'positions-mini' : 'main';
}

// The first start loads the frame, the connection layer and the Today page (above, in the entry
// chunk: a chunk of its own would cost a second round trip and more bytes on every start). Every
// other page, the pop-out window and the overlays that only appear on use are chunks of their own,
// fetched when first shown.
const AiPage = lazyChunk(() => import('./pages/ai/AiPage').then((m) => m.AiPage));
const TradePage = lazyChunk(() => import('./pages/trade/TradePage').then((m) => m.TradePage));
const NewsPage = lazyChunk(() => import('./pages/news/NewsPage').then((m) => m.NewsPage));
const ResearchPage = lazyChunk(() => import('./pages/research/ResearchPage').then((m) => m.ResearchPage));
const SettingsPage = lazyChunk(() => import('./pages/settings/SettingsPage').then((m) => m.SettingsPage));
const PositionsMini = lazyChunk(() => import('./pages/positions-mini/PositionsMini').then((m) => m.PositionsMini), {
  failure: (retry) => <ChunkFailure what="持仓监控" onRetry={retry} />,
});

/** The route table of the main window; any other path goes to "/" (replacing the history entry). */
export function MainRoutes() {
  return (
    <Routes>
      <Route path="/" element={<TodayPage />} />
      <Route path="/ai" element={<AiPage />} />
      <Route path="/trade" element={<TradePage />} />
      <Route path="/news" element={<NewsPage />} />
      <Route path="/research" element={<ResearchPage />} />
      <Route path="/settings" element={<SettingsPage />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

let paletteFetched = false;
/** A palette that cannot be fetched closes again, so that the next opening fetches it anew. */
function PaletteNotFetched() {
  useEffect(closePalette, []);
  return null;
}
const CommandPalette = lazyChunk(
  () =>
    import('./core/palette/CommandPalette').then((m) => {
      paletteFetched = true;
      return m.CommandPalette;
    }),
  { loading: null, failure: () => <PaletteNotFetched /> },
);

/**
 * The command palette, fetched at its first opening and kept from then on. The instrument list is
 * still read at start, so that instruments can be found before the first opening's reads finish.
 */
function PaletteOnUse() {
  const open = usePaletteOpen();
  useEffect(() => void preloadInstrumentList(), []);
  return open || paletteFetched ? <CommandPalette /> : null;
}

const UpdateToast = lazyChunk(() => import('./core/update/UpdateToast').then((m) => m.UpdateToast), {
  loading: null,
  failure: () => null,
});
/** Phases in which the update toast shows nothing. */
const QUIET_PHASES = new Set(['idle', 'checking', 'none', 'dismissed']);

/** The update toast, fetched when the update flow first has something to show. */
function UpdateToastOnUse() {
  const { phase } = useUpdateState();
  const [needed, setNeeded] = useState(false);
  if (!needed && !QUIET_PHASES.has(phase)) setNeeded(true);
  return needed ? <UpdateToast /> : null;
}

export function App({ kind = windowKind() }: { kind?: WindowKind }) {
  return (
    <HashRouter>
      {kind === 'positions-mini' ? (
        <Routes>
          <Route path="*" element={<PositionsMini />} />
        </Routes>
      ) : (
        <MainWindow
          overlays={
            <>
              <PaletteOnUse />
              <UpdateToastOnUse />
            </>
          }
        >
          <MainRoutes />
        </MainWindow>
      )}
    </HashRouter>
  );
}

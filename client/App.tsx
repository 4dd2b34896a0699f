import { Suspense, useEffect, useState } from 'react';
import { HashRouter, Navigate, Route, Routes, useLocation } from 'react-router-dom';
import { MainWindow } from './core/frame/MainWindow';
import { ChunkBoundary, lazyChunk } from './core/frame/lazyChunk';
import { preloadInstrumentList } from './core/palette/metaPreload';
import { usePaletteOpen } from './core/palette/paletteStore';
import { useUpdateState } from './core/update/store';
import { TodayPage } from './pages/today/TodayPage';

export type WindowKind = 'main' | 'positions-mini';

/** The pop-out monitor when the fragment begins with "#/positions-mini", else the main window. */
export function windowKind(hash: string = typeof location === 'undefined' ? '' : location.hash): WindowKind {
  return hash.startsWith('#/positions-mini') ? 'positions-mini' : 'main';
}

// The first start loads the frame, the connection layer and the Today page (above, in the entry
// chunk). Every other page, the pop-out window and the overlays that only appear on use are chunks
// of their own, fetched when first shown.
const AiPage = lazyChunk(() => import('./pages/ai/AiPage').then((m) => m.AiPage));
const TradePage = lazyChunk(() => import('./pages/trade/TradePage').then((m) => m.TradePage));
const NewsPage = lazyChunk(() => import('./pages/news/NewsPage').then((m) => m.NewsPage));
const ResearchPage = lazyChunk(() => import('./pages/research/ResearchPage').then((m) => m.ResearchPage));
const SettingsPage = lazyChunk(() => import('./pages/settings/SettingsPage').then((m) => m.SettingsPage));
const PositionsMini = lazyChunk(() => import('./pages/positions-mini/PositionsMini').then((m) => m.PositionsMini));
const CommandPalette = lazyChunk(() => import('./core/palette/CommandPalette').then((m) => m.CommandPalette));
const UpdateToast = lazyChunk(() => import('./core/update/UpdateToast').then((m) => m.UpdateToast));

/** The route table of the main window; any other path goes to "/" (replacing the history entry). */
export function MainRoutes() {
  const { pathname } = useLocation();
  return (
    <ChunkBoundary resetKey={pathname}>
      <Routes>
        <Route path="/" element={<TodayPage />} />
        <Route path="/ai" element={<AiPage />} />
        <Route path="/trade" element={<TradePage />} />
        <Route path="/news" element={<NewsPage />} />
        <Route path="/research" element={<ResearchPage />} />
        <Route path="/settings" element={<SettingsPage />} />
        <Route path="*" element={<Navigate to="/" replace />} />
      </Routes>
    </ChunkBoundary>
  );
}

/**
 * The command palette, fetched at its first opening and kept from then on. The instrument list is
 * still read at start, so that instruments can be found before the first opening's reads finish.
 */
function PaletteOnUse() {
  const open = usePaletteOpen();
  const [used, setUsed] = useState(open);
  if (open && !used) setUsed(true);
  useEffect(() => void preloadInstrumentList(), []);
  return used ? (
    <Suspense fallback={null}>
      <CommandPalette />
    </Suspense>
  ) : null;
}

/** The update toast, fetched when the update flow first has something to show. */
function UpdateToastOnUse() {
  const { phase } = useUpdateState();
  const [used, setUsed] = useState(false);
  if (!used && phase !== 'idle' && phase !== 'checking' && phase !== 'none' && phase !== 'dismissed') setUsed(true);
  return used ? (
    <Suspense fallback={null}>
      <UpdateToast />
    </Suspense>
  ) : null;
}

export function App({ kind = windowKind() }: { kind?: WindowKind }) {
  return (
    <HashRouter>
      {kind === 'positions-mini' ? (
        <ChunkBoundary what="持仓监控">
          <Routes>
            <Route path="*" element={<PositionsMini />} />
          </Routes>
        </ChunkBoundary>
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

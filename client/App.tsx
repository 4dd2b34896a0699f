import { HashRouter, Navigate, Route, Routes } from 'react-router-dom';
import { MainWindow } from './core/frame/MainWindow';
import { CommandPalette } from './core/palette/CommandPalette';
import { UpdateToast } from './core/update';
import { AiPage } from './pages/ai/AiPage';
import { NewsPage } from './pages/news/NewsPage';
import { PositionsMini } from './pages/positions-mini/PositionsMini';
import { ResearchPage } from './pages/research/ResearchPage';
import { SettingsPage } from './pages/settings/SettingsPage';
import { TodayPage } from './pages/today/TodayPage';
import { TradePage } from './pages/trade/TradePage';

export type WindowKind = 'main' | 'positions-mini';

/** The pop-out monitor when the fragment begins with "#/positions-mini", else the main window. */
export function windowKind(hash: string = typeof location === 'undefined' ? '' : location.hash): WindowKind {
  return hash.startsWith('#/positions-mini') ? 'positions-mini' : 'main';
}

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
              <CommandPalette />
              <UpdateToast />
            </>
          }
        >
          <MainRoutes />
        </MainWindow>
      )}
    </HashRouter>
  );
}

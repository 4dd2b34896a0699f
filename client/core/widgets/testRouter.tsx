import type { ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';

function Where() {
  const loc = useLocation();
  return <output data-testid="where">{loc.pathname + loc.search}</output>;
}

/** Renders widgets inside a router and shows the current path and query in [data-testid=where]. */
export function InRouter({ children }: { children: ReactNode }) {
  return (
    <MemoryRouter initialEntries={['/start']}>
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
      {children}
    </MemoryRouter>
  );
}

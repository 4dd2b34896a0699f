/** The pop-out position monitor ("#/positions-mini"), a window of its own without the main frame. */
export function PositionsMini() {
  return <div data-testid="positions-mini" style={{ height: '100%', background: 'var(--canvas)' }} />;
}

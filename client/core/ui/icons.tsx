/** Line icons in a 24 × 24 stroke style at 1.6 px, drawn in the current text colour. */
import type { CSSProperties, ReactNode } from 'react';

export interface IconProps {
  size?: number;
  style?: CSSProperties;
}

function Svg({ size = 16, style, children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      aria-hidden
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      style={{ flex: 'none', ...style }}
    >
      {children}
    </svg>
  );
}

/** Calendar with a tick. */
export const IconToday = (p: IconProps) => (
  <Svg {...p}>
    <rect x="3.5" y="5" width="17" height="15" rx="2.5" />
    <path d="M3.5 9.5h17M8 3v4M16 3v4" />
    <path d="m9 14.5 2 2 4-4" />
  </Svg>
);

/** Speech bubble. */
export const IconChat = (p: IconProps) => (
  <Svg {...p}>
    <path d="M20 12.5a7.5 7.5 0 0 1-10.9 6.7L4 20.5l1.4-4.4A7.5 7.5 0 1 1 20 12.5Z" />
    <path d="M9 12h.01M12.5 12h.01M16 12h.01" />
  </Svg>
);

/** Bar chart. */
export const IconChart = (p: IconProps) => (
  <Svg {...p}>
    <path d="M4 20h16" />
    <rect x="5.5" y="11" width="3" height="6" rx="0.8" />
    <rect x="10.5" y="6" width="3" height="11" rx="0.8" />
    <rect x="15.5" y="9" width="3" height="8" rx="0.8" />
  </Svg>
);

/** Newspaper. */
export const IconNews = (p: IconProps) => (
  <Svg {...p}>
    <path d="M5 4.5h11a1.5 1.5 0 0 1 1.5 1.5v12.5a2 2 0 0 0 2 2H6.5A2.5 2.5 0 0 1 4 18V5.5a1 1 0 0 1 1-1Z" />
    <path d="M17.5 9h2a1 1 0 0 1 1 1v8.5a2 2 0 0 1-2 2" />
    <path d="M7.5 8.5h6.5M7.5 12h6.5M7.5 15.5h4" />
  </Svg>
);

/** Magnifier. */
export const IconSearch = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="11" cy="11" r="6.5" />
    <path d="m20 20-4.2-4.2" />
  </Svg>
);

/** Gear. */
export const IconGear = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 13.5a7.6 7.6 0 0 0 0-3l2-1.5-2-3.4-2.3.9a7.5 7.5 0 0 0-2.6-1.5L14 2.5h-4l-.5 2.5a7.5 7.5 0 0 0-2.6 1.5l-2.3-.9-2 3.4 2 1.5a7.6 7.6 0 0 0 0 3l-2 1.5 2 3.4 2.3-.9a7.5 7.5 0 0 0 2.6 1.5l.5 2.5h4l.5-2.5a7.5 7.5 0 0 0 2.6-1.5l2.3.9 2-3.4-2-1.5Z" />
  </Svg>
);

/** Circular arrow. */
export const IconRefresh = (p: IconProps) => (
  <Svg {...p}>
    <path d="M20 11.5A8 8 0 1 0 17.7 17" />
    <path d="M20 5v6.5h-6.5" />
  </Svg>
);

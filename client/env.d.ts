/// <reference types="vite/client" />
declare const __BUILD_API_BASE__: string;

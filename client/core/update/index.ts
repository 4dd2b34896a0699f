export * from './errors';
export * from './port';
export * from './store';
export * from './timer';
export { UpdateToast, UPDATE_TOAST_Z_INDEX, DISMISS_TOOLTIP, downloadFigures, megabytes, toastHead } from './UpdateToast';

// The version the build gives the program (the top-level VERSION file).
declare const __TESSIVO_VERSION__: string;

export const APP_VERSION: string = __TESSIVO_VERSION__;

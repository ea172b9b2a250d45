// The version the build gives the program.
export const APP_VERSION = "0.3.2";

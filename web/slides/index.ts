export * from "./text";
export * from "./build";
export * from "./search";
export * from "./fonts";
export * from "./fit";

export * from "./text";
export * from "./fonts";
export * from "./fit";
export * from "./subtitle";

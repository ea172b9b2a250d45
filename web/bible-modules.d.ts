declare module "virtual:bible/*" {
  const books: import("./screens/bible/modules").BibleBook[];
  export default books;
}

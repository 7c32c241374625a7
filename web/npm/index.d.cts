/** Loads the package (an ES module) and resolves to its functions, as `import('andrew2pbm')` gives them. */
export function ready(): Promise<typeof import('./index.js')>;

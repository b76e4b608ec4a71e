// Served by the build (scripts/kit-class-names.mjs) from the kit's stylesheets.
declare module 'virtual:kit-class-names' {
  export const coreClassNames: readonly string[];
  export const componentClassNames: readonly string[];
}

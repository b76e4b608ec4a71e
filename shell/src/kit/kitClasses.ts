// The kit's class names apart from its stylesheets: a window that checks plugin markup against
// them (the settings window's plugin icons) does not load the kit's text with them.
import { componentClassNames, coreClassNames } from 'virtual:kit-class-names';

let classNames: ReadonlySet<string> | null = null;

/** The kit's class names, taken from its stylesheets when the front end was built. */
export function kitClassNames(): ReadonlySet<string> {
  classNames ??= new Set([...coreClassNames, ...componentClassNames]);
  return classNames;
}

export function isKitClass(name: string): boolean {
  return kitClassNames().has(name);
}

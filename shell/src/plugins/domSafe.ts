// Reads of parsed plugin markup through the prototypes: a form's named controls shadow its own
// properties (an input named "attributes" or "firstChild"), so none is read from the node itself.
const getter = (proto: object, name: string) => Object.getOwnPropertyDescriptor(proto, name)!.get!;

const firstChild = getter(Node.prototype, 'firstChild');
const nextSibling = getter(Node.prototype, 'nextSibling');
const nodeType = getter(Node.prototype, 'nodeType');
const parentNode = getter(Node.prototype, 'parentNode');
const parentElement = getter(Node.prototype, 'parentElement');
const attributes = getter(Element.prototype, 'attributes');
const localName = getter(Element.prototype, 'localName');
const namespaceURI = getter(Element.prototype, 'namespaceURI');
const { getAttribute, getAttributeNames, hasAttribute, removeAttribute, closest, querySelector, querySelectorAll } = Element.prototype;

export const firstChildOf = (n: Node): Node | null => firstChild.call(n);
export const nextSiblingOf = (n: Node): Node | null => nextSibling.call(n);
export const nodeTypeOf = (n: Node): number => nodeType.call(n);
export const parentNodeOf = (n: Node): ParentNode | null => parentNode.call(n);
export const parentElementOf = (n: Node): Element | null => parentElement.call(n);
export const attributesOf = (el: Element): NamedNodeMap => attributes.call(el);
export const localNameOf = (el: Element): string => localName.call(el);
export const namespaceOf = (el: Element): string | null => namespaceURI.call(el);
export const attributeNamesOf = (el: Element): string[] => getAttributeNames.call(el);
export const attr = (el: Element, name: string): string | null => getAttribute.call(el, name);
export const hasAttr = (el: Element, name: string): boolean => hasAttribute.call(el, name);
export const dropAttr = (el: Element, name: string): void => removeAttribute.call(el, name);
export const closestOf = (el: Element, selector: string): Element | null => closest.call(el, selector);
export const queryOne = (el: Element, selector: string): Element | null => querySelector.call(el, selector);
export const queryAll = (el: Element, selector: string): Element[] => Array.from(querySelectorAll.call(el, selector));

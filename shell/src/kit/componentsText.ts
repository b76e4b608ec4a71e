// The component library's text, a module of its own: most tiles use none of it, and the bar's
// first tile does not wait for the engine to read it.
import componentsCss from './kit-components.css?raw';

export default componentsCss;

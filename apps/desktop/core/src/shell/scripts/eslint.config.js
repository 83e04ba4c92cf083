// The page's lint rules, for the scripts the window shell injects into the page.
import pageConfig from '../../../../page/eslint.config.js';

export default pageConfig;

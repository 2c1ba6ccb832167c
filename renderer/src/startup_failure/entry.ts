// Bundled on its own into "/startup-failure-bootstrap.generated.js", a classic
// script with no imports that runs before every page module.
import { installStartupFailureSurface } from "./surface";

installStartupFailureSurface();

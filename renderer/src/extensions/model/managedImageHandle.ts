// The managed image handle as the extension runtime meets it in values that
// would cross into a sandbox; the handle itself belongs to the core.
export { isManagedImageHandle, type ManagedImageHandle } from "../../core/managedImages";

export type WindowFlag = "main" | "translation" | "capsule" | "ocr" | "toolbar" | "none";
export type PageModule = "home" | "translation" | "capsule" | "ocr" | "region-translation-toolbar";

export interface Route {
  readonly path: string;
  readonly windowFlag: WindowFlag;
  readonly page: PageModule;
}

const indexRoutes: Readonly<Record<string, { windowFlag: WindowFlag; page: PageModule }>> = {
  "/": { windowFlag: "main", page: "home" },
  "/translation": { windowFlag: "translation", page: "translation" },
  "/capsule": { windowFlag: "capsule", page: "capsule" },
  "/ocr": { windowFlag: "ocr", page: "ocr" },
};

const lightRoutes: Readonly<Record<string, { windowFlag: WindowFlag; page: PageModule }>> = {
  "/capsule": { windowFlag: "capsule", page: "capsule" },
  "/region-translation-toolbar": { windowFlag: "toolbar", page: "region-translation-toolbar" },
};

// Index page: the path picks the window; the light page: the `w` query does,
// and an unknown light route shows the capsule.
export function resolveRoute(page: "index" | "light", pathname: string, search: string): Route {
  if (page === "index") {
    const known = indexRoutes[pathname];
    return { path: pathname, ...(known ?? { windowFlag: "none", page: "home" }) };
  }
  const w = new URLSearchParams(search).get("w");
  const path = w !== null ? `/${w}` : pathname;
  const known = lightRoutes[path] ?? indexRoutes[path];
  return { path, ...(known ?? { windowFlag: "none", page: "capsule" }) };
}

// The switches the stand-in gives its browser (src/platform/standin/chromium_process.cpp),
// headless as the program runs it, without the debugging pipe: the floors' browsers run with
// them so that only our own road differs.
export const programBrowserSwitches = [
  "--headless=new",
  "--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-default-browser-check",
  ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
];

// A person's hands on Wine's X display: the pointer and the keyboard through
// xdotool, at a person's pace. Wine hands them to the program's windows, and
// the double's window in each hands them to its page, as the runtime's would.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { sleep } from './road_observer.mjs';

const run = promisify(execFile);
const xdotool = async (...args) => (await run('xdotool', args.map(String))).stdout;

// A person's pauses vary a little.
export const pause = (from, to) => sleep(from + Math.random() * (to - from));

// The program's visible window that holds a page of the viewport's size (in
// window pixels), as its X geometry; the page fills its client area, which a
// frame of even sides and a top of its own surround.
export async function windowOfPage(title, viewport) {
  let ids = [];
  try {
    ids = (await xdotool('search', '--onlyvisible', '--name', `^${title}$`)).split(/\s+/).filter(Boolean);
  } catch {
    return null;  // none shown yet
  }
  let best = null;
  for (const id of ids) {
    let shell;
    try {
      shell = await xdotool('getwindowgeometry', '--shell', id);
    } catch {
      continue;  // gone meanwhile
    }
    const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)`, 'm').exec(shell)?.[1]);
    const frame = { id, x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
    const side = (frame.width - viewport.width) / 2;
    const top = frame.height - viewport.height - side;
    if (side < 0 || side > 20 || top < 0 || top > 60) continue;
    const left = frame.x + side;
    if (!best || side + top < best.side + best.top) best = { ...frame, side, top, left, clientTop: frame.y + top };
  }
  return best;
}

export function makeHands() {
  let pointer = null;
  async function moveTo(x, y) {
    x = Math.round(x);
    y = Math.round(y);
    if (!pointer) {
      const shell = await xdotool('getmouselocation', '--shell');
      pointer = { x: Number(/^X=(\d+)/m.exec(shell)[1]), y: Number(/^Y=(\d+)/m.exec(shell)[1]) };
    }
    const from = pointer;
    const steps = 8;
    for (let i = 1; i <= steps; i++) {
      pointer = { x: Math.round(from.x + ((x - from.x) * i) / steps), y: Math.round(from.y + ((y - from.y) * i) / steps) };
      await xdotool('mousemove', pointer.x, pointer.y);
      await sleep(15);
    }
  }
  async function click(x, y) {
    await moveTo(x, y);
    await pause(60, 120);
    await xdotool('mousedown', 1);
    await pause(80, 120);
    await xdotool('mouseup', 1);
    await pause(150, 250);
  }
  // key: an X key name ("Down", "Tab", "Return", "ctrl+a").
  async function press(key) {
    await xdotool('keydown', key);
    await pause(50, 90);
    await xdotool('keyup', key);
    await pause(80, 140);
  }
  async function type(text) {
    for (const character of text) {
      await xdotool('type', '--delay', 0, character);
      await pause(50, 110);
    }
  }
  const rest = () => pause(300, 500);
  return { moveTo, click, press, type, rest };
}

// Where on the screen a point of the page shows: the window that holds the page.
export async function onScreen(page, point, fail) {
  const viewport = await page.evaluate(
    '({ width: innerWidth * devicePixelRatio, height: innerHeight * devicePixelRatio, ratio: devicePixelRatio })',
  );
  const until = Date.now() + 30_000;
  let frame = null;
  while (!frame && Date.now() < until) {
    frame = await windowOfPage('Vel Quist', viewport);
    if (!frame) await sleep(200);
  }
  if (!frame) fail(`no window on the screen holds the page (${viewport.width}x${viewport.height})`);
  return { x: frame.left + point.x * viewport.ratio, y: frame.clientTop + point.y * viewport.ratio };
}

// Where the page last saw the pointer (in page pixels), with a count of the
// moves it saw: a listener of the road's only notes the moves the page is
// given, and the road reads them.
const pointerSeen = `(() => {
  if (!window.__roadPointer) {
    window.__roadPointer = { moves: 0 };
    addEventListener('mousemove', (e) => {
      window.__roadPointer = { x: e.clientX, y: e.clientY, moves: window.__roadPointer.moves + 1 };
    }, { capture: true, passive: true });
  }
  return window.__roadPointer; })()`;

// Where the page saw the pointer once its moves since `before` have stopped
// coming (the last of a hand's steps has reached the page), or null when the
// page saw none within a few seconds.
async function settledPointer(page, before) {
  const until = Date.now() + 3_000;
  let last = null;
  while (Date.now() < until) {
    const now = await page.evaluate(pointerSeen);
    if (now.moves > before && last && now.moves === last.moves) return now;
    last = now.moves > before ? now : null;
    await sleep(150);
  }
  return null;
}

// A person aims at where the element shows now, on the screen: a page that
// moves, or a window that is still taking its size, is followed. Where the
// window's frame ends and its page begins is the screen's guess; a person
// sees where the pointer is over the page and corrects the aim, as the road
// does from where the page saw the pointer.
export async function clickOn(page, hands, selector, fail) {
  await page.evaluate(pointerSeen);
  for (let turn = 0; turn < 10; turn++) {
    const rect = await page.reach(selector);
    const at = await onScreen(page, rect, fail);
    const before = (await page.evaluate(pointerSeen)).moves;
    await hands.moveTo(at.x, at.y);
    const seen = await settledPointer(page, before);
    if (seen) {
      const ratio = await page.evaluate('devicePixelRatio');
      const off = { x: rect.x - seen.x, y: rect.y - seen.y };
      if (Math.abs(off.x) > 1 || Math.abs(off.y) > 1) {
        at.x += off.x * ratio;
        at.y += off.y * ratio;
        await hands.moveTo(at.x, at.y);
      }
    }
    await pause(60, 120);
    const now = await page.reach(selector);
    if (Math.abs(now.x - rect.x) < now.width / 4 && Math.abs(now.y - rect.y) < now.height / 4) {
      await hands.click(at.x + (now.x - rect.x), at.y + (now.y - rect.y));
      return;
    }
  }
  fail(`${selector} kept moving away from the pointer`);
}

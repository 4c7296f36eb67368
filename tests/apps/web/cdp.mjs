// cdp.mjs - just enough of Chromium's DevTools protocol to test the web
// page: Debian's chromium, headless, driven over a pipe (no extra packages),
// pages to load, keys to press, clicks and taps, script to evaluate and
// screenshots.
//
//   const browser = await Chromium.launch();
//   const page = await browser.newPage(url);
//   await page.waitFor("document.readyState === 'complete'");
//   await page.press("Enter");
//   const png = await page.screenshot("#screen");   // a Buffer
//   await browser.close();
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

export function chromiumAvailable() {
  return existsSync(CHROMIUM);
}

// Keys as a keyboard sends them: the DOM key, its physical code, the
// Windows virtual key code and the text it types.
const KEYS = {
  Enter: { code: "Enter", keyCode: 13, text: "\r" },
  Backspace: { code: "Backspace", keyCode: 8 },
  Tab: { code: "Tab", keyCode: 9 },
  Escape: { code: "Escape", keyCode: 27 },
  Pause: { code: "Pause", keyCode: 19 },
  F1: { code: "F1", keyCode: 112 },
  F11: { code: "F11", keyCode: 122 },
  ArrowLeft: { code: "ArrowLeft", keyCode: 37 },
  Delete: { code: "Delete", keyCode: 46 },
  " ": { code: "Space", keyCode: 32, text: " " },
};
const MODIFIER_BITS = { Alt: 1, Control: 2, Meta: 4, Shift: 8 };

function describeKey(key) {
  if (KEYS[key]) return { key, ...KEYS[key] };
  if (/^[a-z]$/i.test(key)) {
    const upper = key.toUpperCase();
    return { key, code: "Key" + upper, keyCode: upper.charCodeAt(0), text: key };
  }
  if (/^[0-9]$/.test(key)) return { key, code: "Digit" + key, keyCode: key.charCodeAt(0), text: key };
  // Any other character: typed as text, with no physical key.
  return { key, code: "", keyCode: 0, text: key };
}

export class Chromium {
  static async launch({ width = 800, height = 600, extraArgs = [] } = {}) {
    const profile = mkdtempSync(join(tmpdir(), "nomwyck2-chromium-"));
    const args = [
      "--headless",
      "--disable-gpu",
      "--disable-background-networking",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      `--user-data-dir=${profile}`,
      `--window-size=${width},${height}`,
      "--remote-debugging-pipe",
      ...extraArgs,
    ];
    // Chromium's sandbox refuses to run as root; only then is it turned off.
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    args.push("about:blank");
    const child = spawn(CHROMIUM, args, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    const browser = new Chromium(child, profile);
    await browser.send("Target.setDiscoverTargets", { discover: true });
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.stderr = "";
    this.exited = false;
    child.stderr.on("data", (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-4000);
    });
    let buffered = Buffer.alloc(0);
    child.stdio[4].on("data", (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      for (let end = buffered.indexOf(0); end >= 0; end = buffered.indexOf(0)) {
        const message = JSON.parse(buffered.subarray(0, end).toString("utf8"));
        buffered = buffered.subarray(end + 1);
        this.dispatch(message);
      }
    });
    child.on("exit", () => {
      this.exited = true;
      for (const { reject } of this.pending.values()) {
        reject(new Error("chromium exited: " + this.stderr));
      }
      this.pending.clear();
    });
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.exited) return Promise.reject(new Error("chromium has exited: " + this.stderr));
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  // A page in a window of its own (so that it is visible and animates).
  async newPage(url) {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank", newWindow: true });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    await page.send("Page.navigate", { url });
    return page;
  }

  // CPU time of each of the browser's processes so far, in seconds.
  async processCpu() {
    const { processInfo } = await this.send("SystemInfo.getProcessInfo");
    return processInfo;
  }

  async close() {
    if (!this.exited) {
      const gone = new Promise((resolve) => this.child.once("exit", resolve));
      this.send("Browser.close").catch(() => {});
      const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
      await gone;
      clearTimeout(timer);
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.errors = [];
    this.console = [];
    browser.listeners.add((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === "Runtime.exceptionThrown") {
        const details = message.params.exceptionDetails;
        this.errors.push(details.exception?.description || details.text);
      } else if (message.method === "Runtime.consoleAPICalled") {
        this.console.push(message.params.args.map((a) => a.value ?? a.description).join(" "));
      }
    });
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  // The value of a script expression (awaited when it is a promise).
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send("Runtime.evaluate", {
      expression,
      returnByValue: true,
      awaitPromise: true,
    });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description}`);
    return result.value;
  }

  // Waits until `expression` is true; fails after `timeoutMs`.
  async waitFor(expression, { timeoutMs = 10000, pollMs = 50 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (await this.evaluate(expression)) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
      await new Promise((resolve) => setTimeout(resolve, pollMs));
    }
  }

  // Presses and releases a key: "Enter", "a", "Control+Pause", "Shift+A".
  async press(combination) {
    const parts = combination.split("+");
    const keyName = parts.length > 1 && parts[parts.length - 1] === "" ? "+" : parts.pop();
    let modifiers = 0;
    for (const name of parts) modifiers |= MODIFIER_BITS[name] ?? 0;
    const key = describeKey(keyName);
    const down = {
      type: key.text && !(modifiers & (MODIFIER_BITS.Control | MODIFIER_BITS.Alt)) ? "keyDown" : "rawKeyDown",
      modifiers,
      key: key.key,
      code: key.code,
      windowsVirtualKeyCode: key.keyCode,
    };
    if (down.type === "keyDown") down.text = key.text;
    await this.send("Input.dispatchKeyEvent", down);
    await this.send("Input.dispatchKeyEvent", {
      type: "keyUp",
      modifiers,
      key: key.key,
      code: key.code,
      windowsVirtualKeyCode: key.keyCode,
    });
  }

  async type(text) {
    for (const character of text) await this.press(character === "\r" ? "Enter" : character);
  }

  async box(selector) {
    return this.evaluate(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    })()`);
  }

  async click(selector) {
    const box = await this.box(selector);
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    for (const type of ["mousePressed", "mouseReleased"]) {
      await this.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
    }
  }

  // The mouse moved to { x, y }, no button pressed.
  async move({ x, y }) {
    await this.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
  }

  // From now on a phone: a small screen, touch and no mouse.
  async emulatePhone({ width = 390, height = 844, deviceScaleFactor = 2 } = {}) {
    await this.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor, mobile: true });
    await this.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  }

  // A tap of a finger on the middle of the element matched by `selector`,
  // or at { x, y }.
  async tap(where) {
    let point = where;
    if (typeof where === "string") {
      const box = await this.box(where);
      point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    }
    await this.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
    await this.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  }

  // Text as a system keyboard's typing or an input method gives it: into
  // the focused field, with no key events.
  async insertText(text) {
    await this.send("Input.insertText", { text });
  }

  // A word an input method is still composing, as yet uncommitted.
  async compose(text) {
    await this.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
  }

  async reload() {
    await this.send("Page.reload", { ignoreCache: false });
  }

  // A PNG of the element matched by `selector`, or of the whole viewport.
  async screenshot(selector = null) {
    const params = { format: "png" };
    if (selector) params.clip = { ...(await this.box(selector)), scale: 1 };
    const { data } = await this.send("Page.captureScreenshot", params);
    return Buffer.from(data, "base64");
  }

  async close() {
    await this.browser.send("Target.closeTarget", { targetId: this.targetId }).catch(() => {});
  }
}

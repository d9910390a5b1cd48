// What every browser test of the members area shares: quillon-members on a fresh seeded
// database on a port the system chooses, headless Chromium, the database read through
// quillon-db, screenshots into the artefact directory, and signing in as a seeded member.
//
// A test file is run as: node NAME.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR
// The browser is $QUILLON_CHROMIUM, else chromium on PATH; a missing one fails the test.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { accessSync, constants, createWriteStream, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { createInterface } from "node:readline";

const [serverPath, dbTool, artefacts] = process.argv.slice(2);
if (!serverPath || !dbTool || !artefacts) {
  console.error("usage: node NAME.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR");
  process.exit(2);
}

// playwright-core is installed by scripts/install-browser-test.sh (npm ci); without it the test fails.
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch (e) {
  console.error(`playwright-core is not installed (run scripts/install-browser-test.sh): ${e.message}`);
  process.exit(1);
}

function findChromium() {
  if (process.env.QUILLON_CHROMIUM) return process.env.QUILLON_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {}
    }
  }
  console.error("chromium is not installed (scripts/install-deps.sh installs Debian's chromium)");
  process.exit(1);
}

export const work = mkdtempSync(join(tmpdir(), "quillon-browser-"));
export const connection = `Data Source=${join(work, "members.db")}`;
export { artefacts };
mkdirSync(artefacts, { recursive: true });
let server;
let browser;

// The rows of the last result set of `sql`, tab-separated lines, through quillon-db.
export function query(sql) {
  return execFileSync(dbTool, ["query", "--no-header", connection, sql], { encoding: "utf8" });
}

// Starts the server on a port of the system's choosing; resolves with its address once it has
// printed that it listens, rejects when it exits first or takes longer than 20 s.
function startServer() {
  const log = createWriteStream(join(artefacts, "server.log"));
  server = spawn(serverPath, ["--port", "0", connection], { stdio: ["ignore", "pipe", "pipe"] });
  server.stderr.pipe(log);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("quillon-members did not say it listens within 20 s")), 20000);
    server.once("exit", (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`quillon-members exited (${code ?? signal}) before listening; see ${artefacts}/server.log`));
    });
    createInterface({ input: server.stdout }).on("line", (line) => {
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
}

function stopServer() {
  if (server && server.exitCode === null && server.signalCode === null) server.kill("SIGKILL");
}
process.on("exit", stopServer);
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => {
    stopServer();
    process.exit(1);
  });
}

// Creates and seeds the database, starts the server and the browser; resolves with the
// server's base address ("http://127.0.0.1:PORT/") and a page with a 20 s default timeout.
export async function start() {
  execFileSync(dbTool, ["init", connection], { stdio: "pipe" });
  execFileSync(dbTool, ["seed", connection], { stdio: "pipe" });
  const base = await startServer();
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  browser = await chromium.launch({ executablePath: findChromium(), headless: true, args, timeout: 30000 });
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 }, acceptDownloads: true });
  page.setDefaultTimeout(20000);
  return { base, page };
}

// Closes the browser and stops the server, asserting the clean stop on SIGTERM the host promises.
export async function stop() {
  if (browser) await browser.close();
  if (server && server.exitCode === null) {
    const exited = new Promise((resolve) => server.once("exit", (code, signal) => resolve(code ?? signal)));
    server.kill("SIGTERM");
    const code = await Promise.race([exited, new Promise((r) => setTimeout(() => r("hung"), 5000))]);
    stopServer();
    assert.equal(code, 0, "quillon-members ends with 0 on SIGTERM");
  }
  rmSync(work, { recursive: true, force: true });
}

export async function shot(page, name) {
  const path = join(artefacts, name);
  await page.screenshot({ path, fullPage: true });
  console.log(`screenshot: ${path}`);
}

// Signs in as a seeded member (1 is "Mr J P Smith") from the sign-in page; the site then shows
// the member's addresses.
export async function signIn(page, base, member = 1) {
  await page.goto(`${base}signin`);
  await page.selectOption("#member", String(member));
  await Promise.all([page.waitForURL((u) => u.pathname === "/addresses"), page.click("#signin")]);
}

// The members area in headless Chromium, as a member uses it: sign in, change the town of an
// address and see it stored; then change the read-only display name in the page before posting
// and see the post refused with its reason and nothing stored, and the re-rendered form still
// accepted. Runs quillon-members on a fresh seeded database on a port the system chooses.
//
// Usage: node members.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR
// The browser is $QUILLON_CHROMIUM, else chromium on PATH; a missing one fails the test.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { accessSync, constants, createWriteStream, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { createInterface } from "node:readline";

const [serverPath, dbTool, artefacts] = process.argv.slice(2);
if (!serverPath || !dbTool || !artefacts) {
  console.error("usage: node members.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR");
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

const work = mkdtempSync(join(tmpdir(), "quillon-browser-"));
const connection = `Data Source=${join(work, "members.db")}`;
mkdirSync(artefacts, { recursive: true });
const MEMBER = 1;  // the seeded "Mr J P Smith", whose main address is in Leeds
let server;
let browser;
let base;

// The rows of the last result set of `sql`, tab-separated lines, through quillon-db.
function query(sql) {
  return execFileSync(dbTool, ["query", "--no-header", connection, sql], { encoding: "utf8" });
}
// Everything an address post could store: the locations, the member's links, the member.
function snapshot() {
  return query("SELECT * FROM location ORDER BY location_ref") +
         query("SELECT * FROM individual_loc ORDER BY ind_loc_ref") +
         query("SELECT * FROM individual ORDER BY individual_ref");
}
// The town of the member's current main address as stored.
function storedTown() {
  return query(`SELECT l.town FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref
                WHERE ll.individual_ref = ${MEMBER} AND ll.main_location = 'Y' AND ll.valid_to IS NULL`).trim();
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

// Posts the address form by its save button; resolves with the HTTP status of the answer.
async function save(page) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === "POST" && new URL(r.url()).pathname === "/addresses"),
    page.click("#save"),
  ]);
  await page.waitForLoadState("domcontentloaded");
  return response.status();
}

async function shot(page, name) {
  const path = join(artefacts, name);
  await page.screenshot({ path, fullPage: true });
  console.log(`screenshot: ${path}`);
}

describe("the members area in Chromium", { timeout: 90000 }, () => {
  let page;

  before(async () => {
    execFileSync(dbTool, ["init", connection], { stdio: "pipe" });
    execFileSync(dbTool, ["seed", connection], { stdio: "pipe" });
    base = await startServer();
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"];
    browser = await chromium.launch({ executablePath: findChromium(), headless: true, args, timeout: 30000 });
    page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
    page.setDefaultTimeout(20000);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server && server.exitCode === null) {
      // A clean stop on SIGTERM is part of the contract; SIGKILL only if it hangs.
      const exited = new Promise((resolve) => server.once("exit", (code, signal) => resolve(code ?? signal)));
      server.kill("SIGTERM");
      const code = await Promise.race([exited, new Promise((r) => setTimeout(() => r("hung"), 5000))]);
      stopServer();
      assert.equal(code, 0, "quillon-members ends with 0 on SIGTERM");
    }
    rmSync(work, { recursive: true, force: true });
  });

  test("a member signs in, changes the town of an address and sees it stored", async () => {
    await page.goto(base);
    assert.match(new URL(page.url()).pathname, /^\/signin$/, "without a session the site asks to sign in");
    await page.selectOption("#member", String(MEMBER));
    await Promise.all([page.waitForURL((u) => u.pathname === "/addresses"), page.click("#signin")]);
    assert.equal(await page.textContent("#member-name"), "Mr J P Smith");
    const cookie = (await page.context().cookies()).find((c) => c.name === "quillon_session");
    assert.ok(cookie && cookie.httpOnly && cookie.sameSite === "Strict", "the session cookie is HttpOnly, Strict");

    const town = page.locator("#address-form [name=Town]");
    assert.equal(await town.inputValue(), "Leeds");
    await shot(page, "address-form.png");
    await town.fill("Harrogate");
    assert.equal(await save(page), 200);
    assert.match(await page.textContent("#outcome"), /^Address (updated in place|replaced)/);
    assert.equal(await page.textContent("#stored-town"), "Harrogate");
    await shot(page, "address-updated.png");
    assert.equal(storedTown(), "Harrogate");
  });

  test("a changed read-only field is refused with its reason and nothing is stored", async () => {
    await page.goto(`${base}addresses`);
    const before = snapshot();
    // What a member could do with the browser's developer tools: make the read-only display
    // name writable and change it, and change the town as well.
    await page.evaluate(() => {
      const name = document.querySelector("#address-form [name=DisplayName]");
      name.removeAttribute("readonly");
      name.value += " (changed)";
      document.querySelector("#address-form [name=Town]").value = "Whitby";
    });
    assert.equal(await save(page), 400);
    assert.match(await page.textContent("#refused"), /^The form was refused: DisplayName {2}\(single\)/);
    await shot(page, "address-refused.png");
    assert.equal(snapshot(), before, "the refused post stored nothing");
    assert.equal(storedTown(), "Harrogate");

    // The form the refusal re-renders is a good one: posted as it stands, with a new town, it is stored.
    await page.fill("#address-form [name=Town]", "Ripon");
    assert.equal(await save(page), 200);
    assert.equal(await page.textContent("#stored-town"), "Ripon");
    assert.equal(storedTown(), "Ripon");
    assert.doesNotMatch(query("SELECT display_name FROM location"), /\(changed\)/, "the refused name never stored");
  });
});

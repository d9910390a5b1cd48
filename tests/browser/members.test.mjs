// The members area in headless Chromium, as a member uses it: sign in, change the town of an
// address and see it stored; then change the read-only display name in the page before posting
// and see the post refused with its reason and nothing stored, and the re-rendered form still
// accepted. Runs quillon-members on a fresh seeded database on a port the system chooses.
//
// Usage: node members.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR (see harness.mjs)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { query, shot, start, stop } from "./harness.mjs";

const MEMBER = 1;  // the seeded "Mr J P Smith", whose main address is in Leeds
let base;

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

// Posts the address form by its save button; resolves with the HTTP status of the answer.
async function save(page) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === "POST" && new URL(r.url()).pathname === "/addresses"),
    page.click("#save"),
  ]);
  await page.waitForLoadState("domcontentloaded");
  return response.status();
}

describe("the members area in Chromium", { timeout: 90000 }, () => {
  let page;

  before(async () => {
    ({ base, page } = await start());
  });

  after(stop);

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

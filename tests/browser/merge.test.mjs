// The mail-merge and join pages in headless Chromium. Mail merge: the merge fields of each
// permission group are offered (with the site's web-text label), one is inserted into the text,
// the members' recipients are listed and each gets the merged text; an organisation without the
// individuals' values is marked as skipped; references that are no numbers are refused. Join:
// the details of a seeded member are found by every duplicate search and nothing is created
// until the user confirms; a second entry of the same person then finds more than one member;
// a new person is created at once and can be found by the search afterwards.
//
// Usage: node merge.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR (see harness.mjs)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { query, shot, signIn, start, stop } from "./harness.mjs";

let base;

async function submit(page, button, path) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === "POST" && new URL(r.url()).pathname === path),
    page.click(button),
  ]);
  await page.waitForLoadState("domcontentloaded");
  return response.status();
}
async function options(page, selector) {
  return page.$$eval(`${selector} option`, (os) => os.map((o) => [o.value, o.textContent]));
}
async function found(page) {
  return page.$$eval("#duplicates tr", (trs) => trs.slice(1).map((tr) => [...tr.cells].map((td) => td.textContent)));
}
const count = (sql) => Number(query(sql).trim());

describe("the mail-merge and join pages in Chromium", { timeout: 60000 }, () => {
  let page;

  before(async () => {
    ({ base, page } = await start());
    await signIn(page, base);
  });

  after(stop);

  test("merge fields are offered per group and inserted into the text", async () => {
    await page.goto(`${base}mailmerge`);
    assert.deepEqual(await options(page, "#merge-field"), [
      ["[AccountName]", "Account name"], ["[Forename]", "Forename"], ["[MemberNo]", "Membership number"],
      ["[Salutation]", "Salutation (Dear ...)"], ["[Surname]", "Surname"]]);
    await Promise.all([page.waitForURL((u) => u.search === "?group=2"), page.selectOption("#group", "2")]);
    assert.deepEqual((await options(page, "#merge-field")).map(([v]) => v), ["[AccountName]", "[CompanyName]", "[MemberNo]"]);
    await Promise.all([page.waitForURL((u) => u.search === "?group=1"), page.selectOption("#group", "1")]);

    await page.fill("#body", "[Salutation], no. [MemberNo]. ");
    await page.selectOption("#merge-field", "[Forename]");
    await page.click("#insert-field");
    assert.equal(await page.inputValue("#body"), "[Salutation], no. [MemberNo]. [Forename]");
  });

  test("each recipient gets the merged text; a missing value marks the recipient skipped", async () => {
    await page.fill("#members", "1, 3,5");
    assert.equal(await submit(page, "#merge", "/mailmerge"), 200);
    assert.deepEqual((await options(page, "#recipients")).map(([, text]) => text), [
      "Anne Jones (anne.jones@northern-widgets.example)", "Northern Widgets Ltd (info@northern-widgets.example)",
      "John Paul Smith (john.smith@example.com)"]);
    assert.equal(await page.textContent("#merged-1 pre"), "Dear Mr Smith, no. 1. John Paul");
    assert.equal(await page.textContent("#merged-1 h3"), "Member 1: john.smith@example.com");
    assert.equal(await page.textContent("#merged-3 pre"), "Dear Mrs Jones, no. 3. Anne");
    assert.equal(await page.isVisible("#skipped-3"), false);
    assert.equal(await page.textContent("#merged-5 pre"), ", no. 5. ");
    assert.match(await page.textContent("#skipped-5"), /merge value is missing/);
    assert.equal(await page.inputValue("#body"), "[Salutation], no. [MemberNo]. [Forename]", "the form keeps the text");
    await shot(page, "mailmerge.png");

    await page.fill("#members", "1, x");
    assert.equal(await submit(page, "#merge", "/mailmerge"), 400);
    assert.match(await page.textContent("#refused"), /whole numbers/);
  });

  test("the join page shows the likely duplicates and creates the member only when confirmed", async () => {
    const individuals = count("SELECT count(*) FROM individual");
    await page.goto(`${base}join`);
    const enter = async (details) => {
      for (const [id, value] of Object.entries(details)) await page.fill(`#${id}`, value);
    };
    const smith = { title: "Mr", forenames: "John Paul", surname: "Smith", address1: "12 High Street", town: "Leeds",
                    postcode: "LS1 1AA", email: "john.smith@example.com" };
    await enter(smith);
    assert.equal(await submit(page, "#join", "/join"), 200);
    assert.deepEqual(await found(page), [["surname and postcode", "member 1: Mr J P Smith"],
                                         ["e-mail address", "member 1: Mr J P Smith"],
                                         ["surname and forenames", "member 1: Mr J P Smith"]]);
    assert.equal(count("SELECT count(*) FROM individual"), individuals, "nothing is created");
    await shot(page, "join-duplicates.png");

    await page.check("#confirm");
    assert.equal(await submit(page, "#join", "/join"), 200);
    assert.equal(await page.textContent("#created"), "Member 6 created for John Paul Smith.");
    assert.equal(query("SELECT l.postcode, ll.main_location FROM member m JOIN individual_loc ll ON ll.individual_ref = " +
                       "m.individual_ref JOIN location l ON l.location_ref = ll.location_ref WHERE m.member_ref = 6").trim(),
                 "LS1 1AA\tY");

    // The same person again: the searches now find two members.
    await enter(smith);
    assert.equal(await submit(page, "#join", "/join"), 200);
    assert.equal((await found(page))[0][1], "more than one member");
    assert.equal(count("SELECT count(*) FROM individual"), individuals + 1);
  });

  test("a new person is created at once and is found afterwards", async () => {
    await page.goto(`${base}join`);
    const details = { forenames: "Zoë", surname: "O'Quinn", address1: "1 Minster Yard", town: "York", postcode: "YO9 9ZZ",
                      email: "zoe.oquinn@example.org" };
    await page.fill("#surname", "O'Quinn");
    assert.equal(await submit(page, "#join", "/join"), 400, "an address is needed");
    assert.match(await page.textContent("#refused"), /address, town and postcode are needed/);
    for (const [id, value] of Object.entries(details)) await page.fill(`#${id}`, value);
    assert.equal(await submit(page, "#join", "/join"), 200);
    assert.deepEqual((await found(page)).map(([, f]) => f), ["no member", "no member", "no member"]);
    assert.match(await page.textContent("#created"), /^Member 7 created for Zoë O'Quinn\.$/);

    for (const [id, value] of Object.entries(details)) await page.fill(`#${id}`, value);
    await page.fill("#email", "");
    assert.equal(await submit(page, "#join", "/join"), 200);
    const rows = await found(page);
    assert.deepEqual(rows.map(([what]) => what), ["surname and postcode", "surname and forenames"]);
    for (const [, f] of rows) assert.match(f, /^member 7: .*O'Quinn/);
  });

  test("a member who is not staff is refused both pages and can post nothing", async () => {
    const individuals = count("SELECT count(*) FROM individual");
    await page.click("#signout");
    await signIn(page, base, 2);
    for (const path of ["mailmerge", "join"]) {
      const response = await page.goto(`${base}${path}`);
      assert.equal(response.status(), 403, `/${path} is for the staff`);
      const posted = await page.request.post(`${base}${path}`, { form: { surname: "Smith" } });
      assert.equal(posted.status(), 403);
    }
    assert.equal(count("SELECT count(*) FROM individual"), individuals);
  });
});

// The reports page in headless Chromium: a member sees the seeded report with its page
// instances and parameters, changes a date and saves it (the store holds it, under the
// member's user context), and has an invalid date refused with the library's error and
// nothing stored, as is a post whose page reference was changed. The member follows a render
// link and sees its parameters verified; a tampered render address is refused with 403;
// encoded characters and a parameter without a value pass the check.
//
// Usage: node reports.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR (see harness.mjs)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { query, shot, signIn, start, stop } from "./harness.mjs";

let base;

// The seeded page instances by name: their references.
function pageRefs() {
  const refs = {};
  for (const line of query("SELECT ReportPageInstance_REF, PageName FROM ReportPageInstance").trim().split("\n")) {
    const [ref, name] = line.split("\t");
    refs[name] = ref;
  }
  return refs;
}
// The saved value of a page instance's parameter (by pass name) and the context it was saved with.
function stored(pageRef, passName) {
  return query(`SELECT p.ParameterValue, p.ParameterContextRef FROM ReportPageInstanceParameter x
                JOIN ReportParameter p ON p.ReportParameter_REF = x.ReportParameter_REF
                JOIN ReportParameterDefinition d ON d.ReportParameterDefinition_REF = x.ReportParameterDefinition_REF
                WHERE x.ReportPageInstance_REF = ${pageRef} AND d.ParameterPassName = '${passName}'`).trim();
}
// Everything a save could write.
function snapshot() {
  return query("SELECT * FROM ReportParameter ORDER BY ReportParameter_REF") +
         query("SELECT * FROM ReportPageInstanceParameter ORDER BY ReportPageInstance_REF, ReportParameterDefinition_REF");
}
// The cells of a table's rows below its heading row.
async function rows(page, selector) {
  return page.$$eval(`${selector} tr`, (trs) =>
    trs.slice(1).map((tr) => [...tr.cells].map((td) => td.querySelector("input")?.value ?? td.textContent)));
}
async function save(page, ref) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === "POST" && new URL(r.url()).pathname === "/reports"),
    page.click(`#save-${ref}`),
  ]);
  await page.waitForLoadState("domcontentloaded");
  return response.status();
}

// Follows a page instance's render link from the reports page; resolves with the link and the
// parameters the verified address carries (name, value, date check), sorted: a saved set comes
// in the store's order of saved values.
async function followRender(page, ref) {
  const href = await page.getAttribute(`#render-${ref}`, "href");
  await Promise.all([page.waitForURL((u) => u.pathname === "/RenderReport.asp"), page.click(`#render-${ref}`)]);
  assert.match(await page.textContent("#verified"), /^checksum verified: the address carries 4 parameters/);
  return { href, carried: (await rows(page, "#carried")).map(([, ...cells]) => cells).sort() };
}

describe("the reports page in Chromium", { timeout: 60000 }, () => {
  let page;
  let refs;

  before(async () => {
    ({ base, page } = await start());
    await signIn(page, base);
    refs = pageRefs();
  });

  after(stop);

  test("the seeded report is listed with its page instances and their parameters", async () => {
    await page.goto(`${base}reports`);
    assert.equal(await page.textContent("#report-1 h2"), "Members by region");
    const names = await page.$$eval("#report-1 section h3", (hs) => hs.map((h) => h.textContent));
    assert.deepEqual(names, ["Northern members 2024 (page 1)", "Joined in the first quarter (page 2)",
                             "All members (page 3)"]);
    // A saved value replaces its definition's default and comes after the defaults.
    assert.deepEqual(await rows(page, `#parameters-${refs["Joined in the first quarter"]}`), [
      ["Region", "Region", "text", "All"],
      ["Member status", "Status", "number", "1"],
      ["Joined from", "StartDate", "date", "01/01/2024"],
      ["Joined to", "EndDate", "date", "31/03/2024"],
    ]);
    assert.deepEqual((await rows(page, `#parameters-${refs["Northern members 2024"]}`)).at(-1),
                     ["Region", "Region", "text", "North"]);
    await shot(page, "reports.png");
  });

  test("a changed date is saved and shown as stored; an invalid date stores nothing", async () => {
    const quarter = refs["Joined in the first quarter"];
    await page.goto(`${base}reports`);
    await page.fill(`#value-${quarter}-3`, "30/06/2024");
    assert.equal(await save(page, quarter), 200);
    assert.equal(await page.textContent("#outcome"), "Saved 1 value of Joined in the first quarter.");
    assert.equal(await page.inputValue(`#value-${quarter}-3`), "30/06/2024");
    assert.equal(stored(quarter, "EndDate"), "30/06/2024\tmember 1");
    await shot(page, "reports-saved.png");

    const all = refs["All members"];
    const before = snapshot();
    await page.fill(`#value-${all}-1`, "South");  // a good value beside the bad one is not stored either
    await page.fill(`#value-${all}-2`, "31/02/2024");
    assert.equal(await save(page, all), 422);
    assert.equal(await page.textContent("#refused"),
                 'Joined from cannot be "31/02/2024": error 13: Type mismatch. Nothing was stored.');
    await shot(page, "reports-refused.png");
    assert.equal(snapshot(), before, "the refused post stored nothing");
    assert.equal(await page.inputValue(`#value-${all}-1`), "All");

    // The form's page reference is registered with its validator: pointed at another page, the post is refused.
    await page.evaluate((ref) => { document.querySelector(`#page-ref-${ref}`).value = "1"; }, all);
    await page.fill(`#value-${all}-1`, "South");
    assert.equal(await save(page, all), 400);
    assert.match(await page.textContent("#refused"), /^The form was refused: Page/);
    assert.equal(snapshot(), before, "the post with a changed page reference stored nothing");
  });

  test("a render link is verified and shows its parameters; a tampered address is refused", async () => {
    const quarter = refs["Joined in the first quarter"];
    await page.goto(`${base}reports`);
    const { href, carried } = await followRender(page, quarter);
    assert.deepEqual(carried, [
      ["EndDate", "30/06/2024", "30, 6, 2024"],
      ["Region", "All", ""],
      ["StartDate", "01/01/2024", "1, 1, 2024"],
      ["Status", "1", ""],
    ]);
    await shot(page, "render-verified.png");

    const tampered = [
      ["a changed value", href.replace("EndDate=30%2F06%2F2024", "EndDate=31%2F12%2F2024"), /checksum of EndDate/],
      ["a changed checksum", href.replace(/PCheckSum1=([0-9a-f])/, (_, d) => `PCheckSum1=${d === "0" ? "1" : "0"}`),
       /checksum of StartDate/],
      ["a changed date part", href.replace("EndDateM=6", "EndDateM=7"), /date check of EndDate/],
    ];
    for (const [what, address, reason] of tampered) {
      assert.notEqual(address, href, what);
      const response = await page.goto(new URL(address, `${base}reports`).href);
      assert.equal(response.status(), 403, what);
      assert.match(await page.textContent("#refused"), reason, what);
    }
    await shot(page, "render-refused.png");
  });

  test("encoded characters and a parameter without a value pass the check", async () => {
    const north = refs["Northern members 2024"];
    await page.goto(`${base}reports`);
    await page.fill(`#value-${north}-1`, "Nord & Côte d'Or");
    await page.fill(`#value-${north}-4`, "[/NULL]");
    assert.equal(await save(page, north), 200);
    assert.equal(stored(north, "Region"), "Nord & Côte d''Or\tmember 1", "the store keeps apostrophes doubled");
    const { href, carried } = await followRender(page, north);
    assert.match(href, /Region=Nord\+%26\+C%F4te\+d%27Or&/);
    assert.deepEqual(carried, [
      ["(none)", "Null", ""],
      ["EndDate", "31/12/2024", "31, 12, 2024"],
      ["Region", "Nord & Côte d'Or", ""],
      ["StartDate", "01/01/2024", "1, 1, 2024"],
    ]);
  });
});

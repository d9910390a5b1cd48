// The CPD statement page in headless Chromium: a member sees their programme and downloads its
// statement; the download is a .docx (content type and file name) that opens: its parts are
// read from the zip in node and its main part holds the member's address and e-mail and the
// statement's tables in order. A programme that is not the member's is refused with 404.
//
// Usage: node documents.test.mjs QUILLON_MEMBERS QUILLON_DB ARTEFACT_DIR (see harness.mjs)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { inflateRawSync } from "node:zlib";
import { artefacts, query, shot, signIn, start, stop } from "./harness.mjs";

let base;

// The parts of a zip archive by name, read from its central directory.
function unzip(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, "the download is a zip archive");
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const parts = {};
  for (let i = 0; i < count; i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50, "a central directory entry");
    const method = bytes.readUInt16LE(at + 10);
    const compressed = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extra = bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.toString("utf8", at + 46, at + 46 + nameLength);
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + compressed);
    parts[name] = (method === 8 ? inflateRawSync(data) : data).toString("utf8");
    at += 46 + nameLength + extra;
  }
  return parts;
}

// The texts of the main part's paragraphs and cells in document order, tables marked.
function outline(xml) {
  const out = [];
  for (const m of xml.matchAll(/<w:tbl>|<w:t(?: [^>]*)?>([^<]*)<\/w:t>|<w:br\/>/g)) {
    if (m[0] === "<w:tbl>") out.push("[table]");
    else if (m[0] === "<w:br/>") out.push("[break]");
    else out.push(m[1]);
  }
  return out.join(" ").replace(/\s+/g, " ");
}

describe("the CPD statement page in Chromium", { timeout: 50000 }, () => {
  let page;

  before(async () => {
    ({ base, page } = await start());
    await signIn(page, base);
  });

  after(stop);

  test("the member downloads the statement of their programme and it opens", async () => {
    await page.click("nav a[href='/statement']");
    await page.waitForURL((u) => u.pathname === "/statement");
    const programme = query("SELECT ind_prog_ref FROM ind_programme WHERE individual_ref = 1").trim();
    const cells = await page.$$eval("#programmes tr:nth-child(2) td", (tds) => tds.map((td) => td.textContent));
    assert.deepEqual(cells, ["Professional development scheme 2024", "01 Jan 2024", "31 Dec 2024", "Open",
                             "Download statement"]);
    await shot(page, "statement.png");

    const link = `#download-${programme}`;
    const response = await page.request.get(new URL(await page.getAttribute(link, "href"), base).href);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()["content-type"],
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    assert.equal(response.headers()["content-disposition"], `attachment; filename="cpd-statement-${programme}.docx"`);

    const [download] = await Promise.all([page.waitForEvent("download"), page.click(link)]);
    assert.equal(download.suggestedFilename(), `cpd-statement-${programme}.docx`);
    const file = join(artefacts, download.suggestedFilename());
    await download.saveAs(file);
    const parts = unzip(readFileSync(file));
    assert.match(parts["[Content_Types].xml"], /wordprocessingml\.document\.main\+xml/);
    assert.doesNotMatch(parts["[Content_Types].xml"], /template\.main\+xml/);
    const text = outline(parts["word/document.xml"]);
    const email = query("SELECT email_address FROM email WHERE main_email = 'Y' AND individual_ref = 1").trim();
    const expected = [
      "12 High Street [break] Leeds [break] West Yorkshire [break] LS1 1AA [break] United Kingdom",
      `E-mail: ${email}`, "Programme: Professional development scheme 2024",
      "[table] Period Name: January to June 2024 Start: 01 Jan 2024 End: 30 Jun 2024 Value: 12 Grade: Merit",
      "[table] Name Value Start End Description Data protection update - Keep up to date with legislation 4",
      "Leadership workshop - Develop management skills 8",
      "[table] Period Name: July to December 2024", "[table] Name Value Start End Description Annual conference 8",
    ];
    let at = 0;
    for (const want of expected) {
      const found = text.indexOf(want, at);
      assert.ok(found >= 0, `"${want}" after ${at} in: ${text}`);
      at = found + want.length;
    }
  });

  test("a programme that is not the member's is not made", async () => {
    for (const programme of ["999", "abc", "0"]) {
      const response = await page.goto(`${base}statement/download?programme=${programme}`);
      assert.equal(response.status(), 404, programme);
      assert.equal(await page.textContent("#not-yours"), "There is no such programme of yours.");
    }
  });
});

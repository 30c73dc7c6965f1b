// Text extraction of a large workbook and Word document, side by side with
// openpyxl (read-only) and python-docx on the same files; and one model request
// that carries a 30 MiB picture. Every variant runs in its own process, so each
// peak memory is its own.
//
// Also the workbooks of a few kilobytes that once froze the window or took
// gigabytes, BMP pictures up to the pixel bound (and files that only claim to
// be such pictures), an HTML page beyond the read limit, and text in pieces
// that end inside a sequence or a reference. A second argument runs only one
// of these groups.
//
//   documents_reading_bench [rows] [hostile|pictures|html|pieces]     (default: 50000 rows of 10 cells)
//   documents_reading_bench 0 hostile WORDS                           (only the hostile files so described)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/Text.h"
#include "bench/BenchMemory.h"
#include "conversation/ClaudeClient.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/TextExtraction.h"
#include "documents/XmlTextDecoder.h"
#include "documents/ZipReader.h"
#include "documents/ZipWriter.h"
#include "platform/BitmapCodec.h"
#include "tests/documents/reading/BitmapFiles.h"
#include "tests/documents/reading/HostileDocuments.h"
#include "tests/documents/reading/HostileWorkbooks.h"
#include "tests/fakes/FakeModelEndpoint.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

using bench::ResetPeak;
using bench::StatusKb;

// Copied raw through a pipe, so it holds only plain numbers. Chars takes whatever the measured
// step returns; the hostile and load figures use -1 there to mark a file the attachment refused.
struct TFigures {
    double Ms = 0;
    double CpuMs = 0;  // the process's CPU time during the step, which a busy machine shifts less
    long BaseKb = 0;   // resident before the measured step
    long PeakKb = 0;   // VmHWM during it
    long Chars = 0;
    long Extra = 0;    // a second figure of the step (body bytes)
};

// The work in a child of its own; with a limit the child is stopped after that
// many seconds, and the figures then say only how far it got (Ms < 0, the peak
// from the kernel's account of the child).
TFigures InChild(const std::function<TFigures()>& work, unsigned limitSeconds = 0) {
    // Runs `work` in a forked child and reads its figures back. A run counts as finished only when
    // a whole TFigures arrives. Otherwise the figures are cleared, Ms is set to minus the limit
    // (120 s gives -120000 ms, printed as "stopped after 120 s"), and the peak comes from the
    // child's ru_maxrss, in kilobytes on Linux.
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // SIGALRM's default action ends the child, so its pipe closes without a full write and the
        // parent takes the unfinished path.
        if (limitSeconds > 0) alarm(limitSeconds);
        TFigures f = work();
        (void)!write(fds[1], &f, sizeof f);
        _exit(0);
    }
    close(fds[1]);
    TFigures f{};
    const bool finished = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 reaps the child and returns its resource usage, the only source of a peak when the
    // child never reported.
    wait4(pid, &status, 0, &usage);
    if (!finished) {
        f = {};
        f.Ms = -1.0 * limitSeconds * 1000.0;
        f.PeakKb = usage.ru_maxrss;
    }
    return f;
}

// Process CPU clock in milliseconds. 2 s and 500000000 ns give 2000 + 500 = 2500 ms.
double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The resident size is read before the peak reset, so PeakKb includes that base; callers subtract
// BaseKb for the step's own rise. The step's return value becomes Chars.
TFigures Measure(const std::function<long()>& step) {
    TFigures f;
    f.BaseKb = StatusKb("VmRSS:");
    ResetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuMs();
    f.Chars = step();
    f.CpuMs = CpuMs() - cpu0;
    f.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    f.PeakKb = StatusKb("VmHWM:");
    return f;
}

// Runs the Python script with the kind, the single-quoted path and the row limit. It reads at most
// 511 bytes of its output and parses them as JSON without exceptions. Any failure returns zeros.
// BaseKb stays 0, so Report shows the script's whole peak as its rise above start.
TFigures Python(const std::string& kind, const fs::path& file, int maxRows) {
    const std::string cmd = fmt::format("/usr/bin/python3 -W ignore {}/python_extract.py {} '{}' {}", QUARVEL_BENCH_DIR, kind,
                                        file.string(), maxRows);
    FILE* p = popen(cmd.c_str(), "r");
    TFigures f;
    if (!p) return f;
    char buf[512] = {};
    const std::size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    // With exceptions off, invalid input yields a discarded value. That value is not an object, so
    // the zero figures are returned.
    const Json j = Json::parse(std::string(buf, n), nullptr, false);
    if (!j.is_object()) return f;
    f.Ms = j.value("seconds", 0.0) * 1000.0;
    f.PeakKb = j.value("peak_kb", 0L);
    f.Chars = j.value("chars", 0L);
    return f;
}

// A deterministic stream of numbers, so every run writes the same files.
struct TRandom {
    std::uint64_t State = 0x9E3779B97F4A7C15ull;
    std::uint32_t Next() {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(State >> 33);
    }
};

const char* const kNames[] = {"Müller", "Schäfer", "Größe", "Weiß", "Jürgens", "Öztürk", "Bäcker", "Köhler"};
const char* const kPlaces[] = {"München", "Köln", "Düsseldorf", "Lübeck", "Gießen", "Nürnberg"};
const char* const kSyllables[] = {"ver", "an", "ge", "mel", "dung", "kurs", "teil", "neh", "mer", "rech", "nung",
                                  "ter", "min", "bu", "chung", "schu", "lung", "zeit", "raum", "lehr", "gang"};

// Two to four syllables, each drawn from all 21 entries of kSyllables.
std::string Word(TRandom& r) {
    std::string w;
    const int n = 2 + static_cast<int>(r.Next() % 3);
    for (int i = 0; i < n; ++i) w += kSyllables[r.Next() % 21];
    return w;
}

// Opening of [Content_Types].xml, left unclosed. Each caller appends its own Override elements and
// the closing </Types>.
constexpr const char* kTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)";

// Writes a workbook part by part: content types, relationships, one sheet "Buchungen", and styles
// with three cell formats (index 1 uses built-in 14, index 2 the custom 164). It then streams the
// shared strings and the sheet.
void MakeWorkbook(const fs::path& path, int rows) {
    TZipWriter zip(path);
    zip.AddEntry("[Content_Types].xml",
                 std::string(kTypes) +
                     R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                     R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                     R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
                     R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
                     "</Types>");
    zip.AddEntry("_rels/.rels",
                 R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    zip.AddEntry("xl/workbook.xml",
                 R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                 R"(<sheets><sheet name="Buchungen" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    zip.AddEntry("xl/_rels/workbook.xml.rels",
                 R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
                 R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
                 R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
                 "</Relationships>");
    zip.AddEntry("xl/styles.xml",
                 R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                 R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="dd.mm.yyyy hh:mm"/></numFmts>)"
                 R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
                 R"(<fills count="1"><fill><patternFill patternType="none"/></fill></fills>)"
                 R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
                 R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
                 R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
                 R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
                 R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
                 "</styleSheet>");
    TRandom r;
    // Shared strings: a name per row, the places, and 2000 remarks.
    std::vector<std::string> shared;
    for (int i = 0; i < rows; ++i) shared.push_back(fmt::format("{} {}", kNames[r.Next() % 8], r.Next() % 100000));
    for (const char* p : kPlaces) shared.push_back(p);
    for (int i = 0; i < rows; ++i) shared.push_back(Word(r) + " " + Word(r) + " & " + Word(r));
    {
        TZipEntryStream out(zip, "xl/sharedStrings.xml");
        out << R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
        // Only & is escaped, since the remarks contain " & " and the names and places hold no
        // other markup characters.
        for (const std::string& s : shared) out << "<si><t>" << ReplaceAll(s, "&", "&amp;") << "</t></si>";
        out << "</sst>";
        out.Finish();
    }
    TZipEntryStream out(zip, "xl/worksheets/sheet1.xml");
    out << R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    const int places = static_cast<int>(std::size(kPlaces));
    for (int i = 0; i < rows; ++i) {
        const int n = i + 1;
        // Each row is appended to the entry stream's buffer, and Spill is called once per row.
        std::string& b = out.Buffer();
        b += fmt::format("<row r=\"{}\">", n);
        b += fmt::format("<c r=\"A{}\"><v>{}</v></c>", n, n);
        b += fmt::format("<c r=\"B{}\" t=\"s\"><v>{}</v></c>", n, i);
        // Column C takes a random index inside the six-entry place block, which begins at `rows`.
        b += fmt::format("<c r=\"C{}\" t=\"s\"><v>{}</v></c>", n, rows + static_cast<int>(r.Next() % places));
        // Column D is a decimal whose fraction is padded to four digits: 7 becomes "0007", giving
        // e.g. 1234.0007.
        b += fmt::format("<c r=\"D{}\"><v>{}.{:04}</v></c>", n, r.Next() % 10000000, r.Next() % 10000);
        b += fmt::format("<c r=\"E{}\" s=\"1\"><v>{}</v></c>", n, 44000 + r.Next() % 2000);
        // Column F holds a serial with a fraction and uses style 2, the custom format 164. Column
        // E uses style 1.
        b += fmt::format("<c r=\"F{}\" s=\"2\"><v>{}.{}</v></c>", n, 44000 + r.Next() % 2000, r.Next() % 1000);
        b += fmt::format("<c r=\"G{}\" t=\"b\"><v>{}</v></c>", n, r.Next() % 2);
        // Column H takes the remark at rows + places + i, so each row points to its own remark.
        b += fmt::format("<c r=\"H{}\" t=\"s\"><v>{}</v></c>", n, rows + places + i);
        b += fmt::format("<c r=\"I{}\"><v>{}</v></c>", n, r.Next() % 50);
        // t="str" marks a string stored directly in the cell instead of in the shared table.
        b += fmt::format("<c r=\"J{}\" t=\"str\"><v>K-{}-{}</v></c>", n, r.Next() % 1000000, r.Next() % 100000);
        b += "</row>";
        out.Spill();
    }
    out << "</sheetData></worksheet>";
    out.Finish();
    zip.Close();
}

// With `asWordWrites`, each paragraph is marked with revision ids and its words
// stand in runs of a few, each with its fonts, sizes and language, as Word
// writes a document that was edited over time.
void MakeDocument(const fs::path& path, int paragraphs, bool asWordWrites = false) {
    // Writes a Word document of `paragraphs` paragraphs. Each one is either one run, or, with
    // asWordWrites, runs of up to three words with full run properties and random revision ids,
    // ending in a run with a name and a number.
    TZipWriter zip(path);
    zip.AddEntry("[Content_Types].xml",
                 std::string(kTypes) +
                     R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                     "</Types>");
    zip.AddEntry("_rels/.rels",
                 R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    TRandom r;
    TZipEntryStream out(zip, "word/document.xml");
    out << R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    for (int i = 0; i < paragraphs; ++i) {
        std::string& b = out.Buffer();
        // Eight to 27 words per paragraph.
        const int words = 8 + static_cast<int>(r.Next() % 20);
        if (asWordWrites) {
            b += fmt::format(R"(<w:p w:rsidR="{:08X}" w:rsidRDefault="{:08X}" w:rsidP="{:08X}"><w:pPr><w:pStyle w:val="Standard"/>)"
                             R"(<w:spacing w:after="120" w:line="276" w:lineRule="auto"/><w:jc w:val="both"/></w:pPr>)",
                             r.Next(), r.Next(), r.Next());
            // Runs of three words. With 10 words, k is 0, 3, 6 and 9, giving runs of 3, 3, 3 and 1
            // words.
            for (int k = 0; k < words; k += 3) {
                b += fmt::format(R"(<w:r w:rsidRPr="{:08X}"><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>)"
                                 R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="de-DE"/></w:rPr><w:t xml:space="preserve">)",
                                 r.Next());
                // After each seventh word (w % 7 == 6) an escaped ampersand is written, so the
                // decoder has references to resolve.
                for (int w = k; w < words && w < k + 3; ++w) b += Word(r) + (w % 7 == 6 ? " &amp; " : " ");
                b += "</w:t></w:r>";
            }
            b += fmt::format(R"(<w:r><w:t xml:space="preserve">{} {}</w:t></w:r></w:p>)", kNames[r.Next() % 8], r.Next() % 100000);
        } else {
            b += "<w:p><w:pPr><w:pStyle w:val=\"Standard\"/></w:pPr><w:r><w:rPr><w:lang w:val=\"de-DE\"/></w:rPr><w:t xml:space=\"preserve\">";
            for (int k = 0; k < words; ++k) b += Word(r) + (k % 7 == 6 ? " &amp; " : " ");
            b += fmt::format("{} {}</w:t></w:r></w:p>", kNames[r.Next() % 8], r.Next() % 100000);
        }
        // After every 40th paragraph (i = 39, 79, …) comes a 6 x 4 table. Each fourth-column cell
        // gets a second paragraph.
        if (i % 40 == 39) {
            b += "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>";
            for (int row = 0; row < 6; ++row) {
                b += "<w:tr>";
                for (int c = 0; c < 4; ++c) {
                    b += fmt::format("<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>{} {}</w:t></w:r></w:p>",
                                     kPlaces[r.Next() % 6], r.Next() % 1000);
                    if (c == 3) b += fmt::format("<w:p><w:r><w:t>{}</w:t></w:r></w:p>", Word(r));
                    b += "</w:tc>";
                }
                b += "</w:tr>";
            }
            b += "</w:tbl>";
        }
        out.Spill();
    }
    out << R"(<w:sectPr/></w:body></w:document>)";
    out.Finish();
    zip.Close();
}

// Prints the time, the peak, the rise above the base, and that rise per byte of file: (PeakKb -
// BaseKb) * 1024 / fileBytes. A rise of 10240 KiB over a 5000000-byte file gives 10485760 /
// 5000000 ≈ 2.1.
void Report(const char* what, const TFigures& f, std::uintmax_t fileBytes) {
    std::printf("  %-32s %7.1f ms  peak %6.1f MiB, %6.1f MiB above start (%4.1f x file)  %8ld chars\n", what, f.Ms,
                f.PeakKb / 1024.0, (f.PeakKb - f.BaseKb) / 1024.0,
                (f.PeakKb - f.BaseKb) * 1024.0 / static_cast<double>(fileBytes), f.Chars);
}

// Writes the workbook and a 28000-paragraph document once. Our readers each run in a child of
// their own, and the Python readers in their own process.
void ExtractionFigures(const fs::path& dir, int rows) {
    const fs::path xlsx = dir / "buchungen.xlsx";
    const fs::path docx = dir / "bericht.docx";
    MakeWorkbook(xlsx, rows);
    MakeDocument(docx, 28000);
    const auto xlsxBytes = fs::file_size(xlsx);
    const auto docxBytes = fs::file_size(docx);

    std::printf("workbook: %d rows x 10 cells, %.2f MB\n", rows, xlsxBytes / 1e6);
    Report("ours, 5000 rows (as attached)", InChild([&] {
        return Measure([&] {
            bool truncated = false;
            // The row limit an attachment uses, so this matches what an attachment would read.
            return static_cast<long>(XlsxToText(xlsx, kAttachmentMaxSheetRows, truncated).size());
        });
    }), xlsxBytes);
    Report("openpyxl read-only, 5000 rows", Python("xlsx", xlsx, kAttachmentMaxSheetRows), xlsxBytes);
    Report("ours, every row", InChild([&] {
        return Measure([&] {
            bool truncated = false;
            // Row limit 2^30 and 2^32 as the fourth argument, so every row of the generated sheet
            // is read.
            return static_cast<long>(XlsxToText(xlsx, 1 << 30, truncated, std::size_t{1} << 32).size());
        });
    }), xlsxBytes);
    // Passes 0 as the row limit to the script for the every-row variant.
    Report("openpyxl read-only, every row", Python("xlsx", xlsx, 0), xlsxBytes);
    // The whole attachment path, from file to text, rather than the extraction function alone.
    Report("ours, attachment load", InChild([&] {
        return Measure([&] {
            TAttachment a(xlsx.string());
            a.Load();
            return static_cast<long>(a.Text().size());
        });
    }), xlsxBytes);

    std::printf("document: %.2f MB\n", docxBytes / 1e6);
    Report("ours", InChild([&] { return Measure([&] { return static_cast<long>(DocxToText(docx).size()); }); }),
           docxBytes);
    Report("python-docx", Python("docx", docx, 0), docxBytes);
}

// Writes a picture file of exactly kAttachmentMaxBytes and queues one reply at a fake model
// endpoint. A child then loads the picture and sends one user message with it. The peak during the
// send is checked against the base plus the request body plus 10 %.
void RequestFigures(const fs::path& dir) {
    // A picture of exactly the largest size allowed; random bytes, as a
    // compressed picture looks to the encoder.
    const fs::path picture = dir / "foto.png";
    {
        std::ofstream out(picture, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(kAttachmentMaxBytes), '\0');
        TRandom r;
        // Fills whole 4-byte words; if the size is not a multiple of 4, up to three trailing bytes
        // stay zero.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const std::uint32_t v = r.Next();
            std::memcpy(&bytes[i], &v, 4);
        }
        // Overwrites the first 8 bytes with the PNG signature, so the file is taken for a PNG.
        std::memcpy(bytes.data(), "\x89PNG\r\n\x1A\n", 8);
        out << bytes;
    }
    fakes::TFakeModelEndpoint endpoint;
    endpoint.QueueJson(Json{{"content", Json::array({Json{{"type", "text"}, {"text", "Ein Foto."}}})},
                            {"stop_reason", "end_turn"},
                            {"usage", Json{{"input_tokens", 10}, {"output_tokens", 3}}}});
    const std::string url = endpoint.BaseUrl();
    TFigures loaded{};
    const TFigures f = InChild([&] {
        TClaudeClient client;
        client.SetBaseURL(url);
        client.SetApiKey("sk-bench");
        client.SetSystemPrompt("Du bist ein Assistent.");
        TAttachment a(picture.string());
        a.Load();
        Json blocks = Json::array();
        blocks.push_back(a.ContentBlock());
        // What the turn holds when its request is built: the attachment's bytes
        // and the block in the history.
        TFigures r = Measure([&] {
            // The blocks are moved into the send, so the history holds the block and no second
            // copy stays in this scope.
            client.SendUserMessage("Was zeigt das Foto?", std::move(blocks));
            return 0L;
        });
        // Extra records the length of the Base64 data that the first history message keeps after
        // the send.
        r.Extra = static_cast<long>(client.Messages()[0]["content"][0]["source"]["data"].get_ref<const std::string&>().size());
        return r;
    });
    const auto requests = endpoint.Requests();
    const long body = requests.empty() ? 0 : static_cast<long>(requests[0].Body.size());
    std::printf("one request with a 30 MiB picture: body %.1f MiB (Base64 %.1f MiB)\n", body / 1048576.0,
                f.Extra / 1048576.0);
    // With a base of 102400 KiB and a 41943040-byte body (40960 KiB), the limit is 143360 * 1.10 =
    // 157696 KiB, about 154 MiB.
    const double limitKb = (f.BaseKb + body / 1024.0) * 1.10;
    std::printf("  resident before the request %.1f MiB, peak during it %.1f MiB, "
                "limit (history + body + 10%%) %.1f MiB: %s\n",
                f.BaseKb / 1024.0, f.PeakKb / 1024.0, limitKb / 1024.0, f.PeakKb <= limitKb ? "met" : "MISSED");
    (void)loaded;
}

// The runs of the style-chain documents: as many as the text can show, some
// 800 KB of file.
constexpr std::size_t kChainRuns = 300000;

// Workbooks and Word documents that once froze the window or took gigabytes,
// and an ordinary Word document larger than a part may be when read whole:
// each loaded as an attachment in a child of its own, stopped after two minutes.
void HostileFigures(const fs::path& dir, const std::string& named = "") {
    // A generator and a label. Ext defaults to .xlsx, and the Word cases set .docx.
    struct TCase {
        const char* What;
        std::function<void(const fs::path&)> Write;
        const char* Ext = ".xlsx";
    };
    const TCase cases[] = {
        {"unclosed number formats", [](const fs::path& p) { testkit::WriteUnclosedNumberFormats(p, 120000); }},
        {"20000 sheets x 20000 relationships",
         [](const fs::path& p) { testkit::WriteSheetsTimesRelationships(p, 20000, 20000); }},
        {"4 MiB shared string x 400 cells",
         [](const fs::path& p) { testkit::WriteSharedStringFanOut(p, 4u << 20, 400); }},
        {"1 000 000 sheets on one empty part", [](const fs::path& p) { testkit::WriteManySheetsOnOnePart(p, 1000000); }},
        {"40 MB sheet name", [](const fs::path& p) { testkit::WriteLongSheetName(p, 40000000); }},
        {"1 000 000 rows, 80 MB shared strings",
         [](const fs::path& p) { testkit::WriteLargeSharedStringTable(p, 2800000, 1000000); }},
        {"the same, strings used out of order",
         [](const fs::path& p) { testkit::WriteLargeSharedStringTable(p, 2800000, 1000000, 7919); }},
        {"60 MiB of < in one cell value", [](const fs::path& p) { testkit::WriteCellFlood(p, "<", 60u << 20, false); }},
        {"60 MiB of < in one inline string", [](const fs::path& p) { testkit::WriteCellFlood(p, "<", 60u << 20, true); }},
        {"60 MiB of < in one shared string", [](const fs::path& p) { testkit::WriteSharedStringFlood(p, "<", 60u << 20); }},
        {"140 000 sheets of their own names", [](const fs::path& p) { testkit::WriteManyNamedSheets(p, 140000, 1); }},
        {"1 900 000 headings on one cell", [](const fs::path& p) {
             testkit::WriteManySheetsOnOnePart(p, 1900000, R"(<row r="1"><c r="A1"><v>42</v></c></row>)");
         }},
        {"Word: 63 MiB of < in one run", [](const fs::path& p) { testkit::WriteDocumentFlood(p, "<", 63u << 20); }, ".docx"},
        {"Word: 63 MiB of <w:p> in one run", [](const fs::path& p) { testkit::WriteDocumentFlood(p, "<w:p>", 12u << 20); }, ".docx"},
        {"Word: 1 000 000 paragraphs (170 MB part)", [](const fs::path& p) { testkit::WriteManyParagraphs(p, 1000000); }, ".docx"},
        {"Word: 20 000 styles in one chain", [](const fs::path& p) { testkit::WriteStyleChains(p, 20000, kChainRuns); }, ".docx"},
        {"Word: the same, no style based on another",
         [](const fs::path& p) { testkit::WriteStyleChains(p, 20000, kChainRuns, false); }, ".docx"},
        {"Word: the chain as paragraph styles",
         [](const fs::path& p) { testkit::WriteParagraphStyleChains(p, 20000, kChainRuns / 3); }, ".docx"},
        {"Word: one style 120 000 times (62 MB)", [](const fs::path& p) { testkit::WriteStylesFlood(p, 120000); }, ".docx"},
        {"Word: an ordinary document, as large", [](const fs::path& p) { MakeDocument(p, 11500); }, ".docx"},
        {"Word: the same as Word writes it", [](const fs::path& p) { MakeDocument(p, 5000, true); }, ".docx"},
    };
    std::printf("hostile workbooks and Word documents, loaded as attachments:\n");
    for (const TCase& c : cases) {
        // Runs only cases whose label contains `named`. An empty `named` is found at position 0 in
        // every label, so all cases run.
        if (std::string_view(c.What).find(named) == std::string_view::npos) continue;
        // Every case writes the same file name for its extension; it is removed once measured.
        const fs::path file = dir / (std::string("feindlich") + c.Ext);
        c.Write(file);
        const auto bytes = fs::file_size(file);
        const TFigures f = InChild([&] {
            return Measure([&] {
                TAttachment a(file.string());
                a.Load();
                // -1 marks a load that set an error, as opposed to a text of any length.
                return a.Error().empty() ? static_cast<long>(a.Text().size()) : -1L;
            });
        }, 120);
        // Three outcomes: finished but refused, stopped by the 120 s alarm (Ms < 0), or finished
        // with text.
        if (f.Ms >= 0 && f.Chars < 0)
            std::printf("  %-40s %8.1f KB file: %8.1f ms (CPU %8.1f ms), peak %7.1f MiB, refused\n", c.What,
                        bytes / 1024.0, f.Ms, f.CpuMs, f.PeakKb / 1024.0);
        else if (f.Ms < 0)
            std::printf("  %-40s %8.1f KB file: stopped after %.0f s, peak %7.1f MiB\n", c.What, bytes / 1024.0,
                        -f.Ms / 1000.0, f.PeakKb / 1024.0);
        else
            std::printf("  %-40s %8.1f KB file: %8.1f ms (CPU %8.1f ms), peak %7.1f MiB, %9ld chars\n", c.What,
                        bytes / 1024.0, f.Ms, f.CpuMs, f.PeakKb / 1024.0, f.Chars);
        fs::remove(file);
    }
}

// Text read in pieces of 64 KiB where nearly every piece ends inside something
// that the next one finishes: a 63 MiB entry of three-byte characters (two
// piece ends in three cut one) and 64 MiB of references decoded in pieces that
// end inside one (four in five). Time and peak of joining the pieces.
void PieceFigures(const fs::path& dir) {
    // Builds 21 blocks of 2^20 three-byte sequences, 63 MiB in one entry. 65536 = 3 * 21845 + 1,
    // so piece k ends k mod 3 bytes into a character, and only every third end falls on a
    // boundary.
    std::printf("text in pieces that end inside a sequence or a reference:\n");
    const fs::path file = dir / "zeichen.zip";
    {
        TZipWriter zip(file);
        zip.BeginEntry("text.txt");
        std::string block;
        for (int i = 0; i < (1 << 20); ++i) block += "\xE2\x82\xAC";
        for (int i = 0; i < 21; ++i) zip.Write(block);
        zip.EndEntry();
        zip.Close();
    }
    auto print = [](const char* what, const TFigures& f) {
        std::printf("  %-44s %8.1f ms, peak %7.1f MiB, %.1f MiB above start, %9ld bytes out\n", what, f.Ms,
                    f.PeakKb / 1024.0, (f.PeakKb - f.BaseKb) / 1024.0, f.Chars);
    };
    print("63 MiB of \"\xE2\x82\xAC\" from a ZIP entry", InChild([&] {
        TZipReader archive(file);
        return Measure([&] {
            long bytes = 0;
            // The callback only counts bytes, so no joined text is kept; the peak shows what the
            // chunking itself holds.
            ZipEntryTextChunks(archive, "text.txt", [&](std::string_view piece) { bytes += static_cast<long>(piece.size()); },
                               TZipLimits{}.MaxTotalBytes);
            return bytes;
        });
    }, 120));
    // "&amp;" is 5 bytes and 65536 mod 5 is 1, so piece k ends k mod 5 bytes into a reference;
    // four in five end inside one.
    print("64 MiB of \"&amp;\" decoded in pieces", InChild([&] {
        std::string raw;
        raw.reserve(64u << 20);
        while (raw.size() < (64u << 20)) raw += "&amp;";
        return Measure([&] {
            TXmlTextDecoder decoder;
            std::string out;
            long bytes = 0;
            for (std::size_t at = 0; at < raw.size(); at += 64 * 1024) {
                // Output is cleared before every piece, so only one piece's decoded text is held
                // while `bytes` keeps the total.
                out.clear();
                decoder.Feed(std::string_view(raw).substr(at, 64 * 1024), out);
                bytes += static_cast<long>(out.size());
            }
            out.clear();
            // Finish hands over whatever the decoder still holds after the last piece; it is
            // counted with the rest.
            decoder.Finish(out);
            return bytes + static_cast<long>(out.size());
        });
    }, 120));
    fs::remove(file);
}

// FNV-1a of a text: equal figures before and after a change of the reader
// say that it gives the same text.
std::uint64_t Fingerprint(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

// Writes `bytes` in binary mode, replacing any existing file.
void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// One file loaded as an attachment in a child of its own, stopped after two
// minutes: time, peak, and what it sends (bytes of the picture, or the text).
void LoadFigures(const char* what, const fs::path& file) {
    // Loads the file in a child stopped after 120 s. Chars is the length of the block's data, or
    // -1 if the load set an error. Extra keeps the low 31 bits of the data's fingerprint, which
    // fit a long and print with %08lx.
    const auto bytes = fs::file_size(file);
    std::string error;
    const TFigures f = InChild([&] {
        TFigures r;
        std::uint64_t print = 0;
        r = Measure([&] {
            TAttachment a(file.string());
            a.Load();
            if (!a.Error().empty()) return -1L;
            const Json block = a.ContentBlock();
            const std::string& data = block["source"]["data"].get_ref<const std::string&>();
            print = Fingerprint(data);
            return static_cast<long>(data.size());
        });
        r.Extra = static_cast<long>(print & 0x7FFFFFFF);
        return r;
    }, 120);
    if (f.Ms < 0)
        std::printf("  %-44s %9.1f KB file: stopped after %.0f s, peak %7.1f MiB\n", what, bytes / 1024.0,
                    -f.Ms / 1000.0, f.PeakKb / 1024.0);
    else if (f.Chars < 0)
        std::printf("  %-44s %9.1f KB file: %8.1f ms, peak %7.1f MiB, refused\n", what, bytes / 1024.0, f.Ms,
                    f.PeakKb / 1024.0);
    else
        std::printf("  %-44s %9.1f KB file: %8.1f ms, peak %7.1f MiB, sends %9ld bytes (fingerprint %08lx)\n", what,
                    bytes / 1024.0, f.Ms, f.PeakKb / 1024.0, f.Chars, f.Extra);
}

// BMP pictures at the pixel bound, and files that only claim to be one: each
// loaded as an attachment (decoded and sent as PNG).
void PictureFigures(const fs::path& dir) {
    std::printf("pictures, loaded as attachments (Base64 of the PNG sent):\n");
    // The six bytes passed as the colour table to the 1-bit and run-length pictures.
    const std::string blackWhite("\0\0\0\xFF\xFF\xFF", 6);
    {
        // A PNG of 10000 x 10000 black pixels, a few hundred kilobytes, named .bmp.
        TBitmap black;
        black.Width = black.Height = 10000;
        black.Channels = 3;
        // 10000 * 10000 * 3 channels = 300000000 bytes, the size the bitmap's fields describe.
        black.Pixels = TPixelBuffer(std::size_t{300'000'000});
        WriteFile(dir / "schwarz.bmp", EncodePng(black));
    }
    LoadFigures("PNG of 10000 x 10000 named .bmp", dir / "schwarz.bmp");
    // A header that claims 10000 x 10000 pixels of 24 bits and no pixel data.
    WriteFile(dir / "kopf.bmp", testkit::BmpFile(10000, 10000, 24, 0, {}, {}));
    LoadFigures("BMP header of 10000 x 10000, no pixels", dir / "kopf.bmp");
    {
        // A scanned page: 10000 x 10000 at one bit, lines of text on white.
        const std::size_t stride = testkit::BmpStride(10000, 1);
        std::string data(stride * 10000, '\xFF');
        TRandom r;
        // Text bands: rows with y % 60 < 40, except the last 100 of every 1200. In those rows,
        // bytes 100 to 1149 (pixels 800 to 9199) each get a random value with chance 1/3.
        for (std::size_t y = 0; y < 10000; ++y)
            if (y % 60 < 40 && y % 1200 < 1100)
                for (std::size_t x = 100; x < 1150; ++x)
                    if (r.Next() % 3 == 0) data[y * stride + x] = static_cast<char>(r.Next());
        WriteFile(dir / "scan.bmp", testkit::BmpFile(10000, 10000, 1, 0, blackWhite, data));
    }
    LoadFigures("scan, 10000 x 10000 at 1 bit", dir / "scan.bmp");
    {
        // A photo: 3000 x 3000 at 24 bits, gradients with noise.
        std::string rgb(std::size_t{3000} * 3000 * 3, '\0');
        TRandom r;
        for (std::size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<char>((i / 3 % 3000) / 12 + (i / 9000) / 15 + r.Next() % 24);
        WriteFile(dir / "foto.bmp", testkit::MakeBmp(3000, 3000, rgb));
    }
    LoadFigures("photo, 3000 x 3000 at 24 bits", dir / "foto.bmp");
    {
        // A diagram in 8-bit runs: 10000 x 10000, bands of colour.
        std::string runs;
        // Each row is 40 pairs of count 250 and an index alternating with y / 500 + k, so 40 * 250
        // = 10000 pixels. The row ends with 00 00 (end of line), and the file ends with 00 01 (end
        // of bitmap).
        for (int y = 0; y < 10000; ++y) {
            for (int k = 0; k < 40; ++k) {
                runs += static_cast<char>(250);
                runs += static_cast<char>((y / 500 + k) % 2);
            }
            runs += std::string("\0\0", 2);
        }
        runs += std::string("\0\1", 2);
        WriteFile(dir / "diagramm.bmp", testkit::MakeRleBmp(10000, 10000, 8, blackWhite, runs));
    }
    LoadFigures("diagram, 10000 x 10000 in 8-bit runs", dir / "diagramm.bmp");
    {
        // 8-bit runs that draw nothing (end-of-line marks only) under a header
        // that claims all the pixels such data may claim.
        struct Claim { const char* what; int side; std::size_t dataBytes; };
        const Claim claims[] = {{"RLE8 of 97 KB, 4990 x 4990, nothing drawn", 4990, 97u << 10},
                                {"RLE8 of 391 KB, 8000 x 8000, nothing drawn", 8000, 391u << 10},
                                {"RLE8 of 391 KB, 10000 x 10000, nothing drawn", 10000, 391u << 10}};
        for (const Claim& c : claims) {
            std::string runs;
            while (runs.size() < c.dataBytes) runs += std::string("\0\0", 2);
            WriteFile(dir / "leer-rle.bmp", testkit::MakeRleBmp(c.side, c.side, 8, blackWhite, runs));
            LoadFigures(c.what, dir / "leer-rle.bmp");
        }
        fs::remove(dir / "leer-rle.bmp");
    }
    fs::remove(dir / "schwarz.bmp");
    fs::remove(dir / "kopf.bmp");
    fs::remove(dir / "scan.bmp");
    fs::remove(dir / "foto.bmp");
    fs::remove(dir / "diagramm.bmp");
}

// A report page of 60 MiB (cut at the 50 MiB read limit): headings, tables,
// paragraphs with references, comments, a script, line breaks.
void HtmlFigures(const fs::path& dir) {
    const fs::path page = dir / "bericht.html";
    {
        std::ofstream out(page, std::ios::binary);
        out << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>td { padding: 2px }</style>"
               "<script>var x = '<p>kein Text</p>';</script></head><body>\n";
        TRandom r;
        std::string block;
        std::size_t written = 0;
        // Writes whole blocks until at least 60 MiB are out, so the file exceeds the 50 MiB read
        // limit.
        for (int n = 0; written < (60u << 20); ++n) {
            block.clear();
            block += fmt::format("<h2>Abschnitt {}</h2>\n<p>", n);
            // After word k, an escaped ampersand follows when k % 9 == 8, else a numeric reference
            // when k % 13 == 12, else a space. k = 8 and 26 get the ampersand; k = 12 and 25 get
            // the reference.
            for (int k = 0; k < 30; ++k) block += Word(r) + (k % 9 == 8 ? " &amp; " : k % 13 == 12 ? " &#252; " : " ");
            block += "</p>\n<!-- Stand der Auswertung -->\n<table>\n";
            for (int row = 0; row < 8; ++row)
                block += fmt::format("<tr><td>{} {}</td><td>{}&nbsp;&euro;</td><td>{}</td></tr>\n",
                                     kNames[r.Next() % 8], r.Next() % 1000, r.Next() % 100000, kPlaces[r.Next() % 6]);
            block += "</table><br><br>\n<br/><br />\n";
            out << block;
            written += block.size();
        }
        out << "</body></html>\n";
    }
    std::printf("HTML page beyond the read limit:\n");
    LoadFigures("report of 60 MiB, read up to 50 MiB", page);
    fs::remove(page);

    // Floods of markup that never closes, each 50 MiB as the read limit allows:
    // every one costs its length once.
    std::printf("HTML floods of 50 MiB:\n");
    // Pieces repeated up to 50 MiB, each paired with the label it prints.
    const std::pair<const char*, const char*> floods[] = {
        {"<!--", "\"<!--\" without an end"},
        {"<title>a</titl", "a title with \"</titl\" and no end"},
        {"<script><!--<script>", "nested script openings"},
        {"<a title=\"", "quoted values that never close"},
        {"<1 -- &#", "\"<\" before digits, dashes, \"&#\""},
        {"<!-- -- --! ", "a comment of dashes without \">\""},
        {"&#00000000000000000000000000000000000000", "one reference of zeros"},
    };
    for (const auto& [piece, what] : floods) {
        const TFigures f = InChild([&] {
            std::string html;
            html.reserve(50u << 20);
            while (html.size() + std::strlen(piece) <= (50u << 20)) html += piece;
            // The page is built before Measure, so its 50 MiB are in BaseKb. HtmlToText receives
            // it by move inside the timed step.
            return Measure([&] { return static_cast<long>(HtmlToText(std::move(html)).size()); });
        }, 120);
        std::printf("  %-44s %8.1f ms, peak %7.1f MiB, %9ld bytes out\n", what, f.Ms, f.PeakKb / 1024.0, f.Chars);
    }
}

}  // namespace

// The row count is at least 1 and defaults to 50000. Files go to a directory named with the
// process id. A second argument runs only that group and exits; a word that matches no group runs
// nothing.
int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const fs::path dir = fs::temp_directory_path() / fmt::format("quarvel-attachments-bench-{}", ::getpid());
    fs::create_directories(dir);
    const std::string only = argc > 2 ? argv[2] : "";
    if (only == "hostile") HostileFigures(dir, argc > 3 ? argv[3] : "");
    else if (only == "pictures") PictureFigures(dir);
    else if (only == "html") HtmlFigures(dir);
    else if (only == "pieces") PieceFigures(dir);
    if (!only.empty()) {
        fs::remove_all(dir);
        return 0;
    }
    // Without a group, every part runs in this order, and the directory is removed at the end.
    ExtractionFigures(dir, rows);
    HostileFigures(dir);
    PictureFigures(dir);
    HtmlFigures(dir);
    PieceFigures(dir);
    RequestFigures(dir);
    fs::remove_all(dir);
    return 0;
}

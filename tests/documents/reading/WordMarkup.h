/*
 * Builds the markup of Word packages for the reader's tests as plain string concatenation, with no
 * escaping anywhere: text and paragraphs go in exactly as given, so callers pass XML that is
 * already escaped (as the generator's entity-laden words are). The usual path is to build body
 * pieces with PlainParagraph and TextBoxRun, wrap them with WordDocument, and hand the result to
 * WordPackageParts. The returned map, keyed by part path, may be extended or overwritten before
 * packaging, as the feature documents add word/styles.xml.
 */
#pragma once
// Markup of Word documents as Word writes it, for the tests of the Word reader:
// the document element with its namespaces, and a floating text box with its
// layout values, in the form Word 2010 and later write and in the copy for
// older programs.
#include <map>
#include <string>

namespace quarvel::testkit {

// The body is placed between w:body and a closing w:sectPr, so it must be a sequence of block
// elements that uses only the prefixes declared here (w, m, mc, r, wp, wps, v, o, w10 and others).
// mc:Ignorable names w14 and wp14, which marks markup under those prefixes as skippable by readers
// that do not understand it.
inline std::string WordDocument(const std::string& body) {
    // A CRLF stands between the XML declaration and the document element, so a reader must skip
    // whatever precedes that element rather than expect the text to start at its first byte.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\r\n"
           R"(<w:document xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas")"
           R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
           R"( xmlns:o="urn:schemas-microsoft-com:office:office")"
           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
           R"( xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" xmlns:v="urn:schemas-microsoft-com:vml")"
           R"( xmlns:wp14="http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing")"
           R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
           R"( xmlns:w10="urn:schemas-microsoft-com:office:word")"
           R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml")"
           R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
           R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" mc:Ignorable="w14 wp14">)"
           "<w:body>" +
           body + R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>)";
}

// A run that anchors a floating text box holding the given paragraphs: the
// box's position and size (wp:posOffset, wp14:pctWidth, wp14:pctHeight) are
// element text that no reader sees.
inline std::string TextBoxRun(const std::string& paragraphs) {
    // The paragraphs appear twice, once in the wps:txbx of mc:Choice and once in the v:textbox of
    // mc:Fallback, so a reader that took both branches of the alternate content would read the box
    // twice. The anchor run's rPr (holding only w:noProof) is the first "<w:rPr>" in the string,
    // ahead of the box's paragraphs. Callers rely on this when they replace that first occurrence
    // to add w:vanish and hide the anchor.
    return R"(<w:r><w:rPr><w:noProof/></w:rPr><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>)"
           R"(<wp:anchor distT="45720" distB="45720" distL="114300" distR="114300" simplePos="0" relativeHeight="251659264")"
           R"( behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1" wp14:anchorId="0A1B2C3D" wp14:editId="4E5F6A7B">)"
           R"(<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="column"><wp:posOffset>1447800</wp:posOffset></wp:positionH>)"
           R"(<wp:positionV relativeFrom="paragraph"><wp:posOffset>38100</wp:posOffset></wp:positionV>)"
           R"(<wp:extent cx="2360930" cy="1404620"/><wp:effectExtent l="0" t="0" r="22860" b="11430"/>)"
           R"(<wp:wrapSquare wrapText="bothSides"/><wp:docPr id="217" name="Textfeld 2"/><wp:cNvGraphicFramePr>)"
           R"(<a:graphicFrameLocks xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/></wp:cNvGraphicFramePr>)"
           R"(<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
           R"(<wps:wsp><wps:cNvSpPr txBox="1"><a:spLocks noChangeArrowheads="1"/></wps:cNvSpPr><wps:spPr bwMode="auto">)"
           R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="2360930" cy="1404620"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>)"
           R"(</a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>)" +
           paragraphs +
           R"(</w:txbxContent></wps:txbx><wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" tIns="45720")"
           R"( rIns="91440" bIns="45720" anchor="t" anchorCtr="0"><a:spAutoFit/></wps:bodyPr></wps:wsp></a:graphicData>)"
           R"(</a:graphic><wp14:sizeRelH relativeFrom="margin"><wp14:pctWidth>40000</wp14:pctWidth></wp14:sizeRelH>)"
           R"(<wp14:sizeRelV relativeFrom="margin"><wp14:pctHeight>20000</wp14:pctHeight></wp14:sizeRelV></wp:anchor>)"
           R"(</w:drawing></mc:Choice><mc:Fallback><w:pict><v:shapetype id="_x0000_t202" coordsize="21600,21600")"
           R"( o:spt="202" path="m,l,21600r21600,l21600,xe"><v:stroke joinstyle="miter"/></v:shapetype>)"
           R"(<v:shape id="Textfeld 2" o:spid="_x0000_s1026" type="#_x0000_t202" style="position:absolute;margin-left:114pt;)"
           R"(margin-top:3pt;width:185.9pt;height:110.6pt;z-index:251659264;mso-width-percent:400;mso-height-percent:200">)"
           R"(<v:textbox style="mso-fit-shape-to-text:t"><w:txbxContent>)" +
           paragraphs +
           R"(</w:txbxContent></v:textbox><w10:wrap type="square"/></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>)";
}

// The parts of a whole package around document.xml, as Word and LibreOffice
// need them to open it.
inline std::map<std::string, std::string> WordPackageParts(const std::string& document) {
    // The Default entry for the xml extension gives a content type to any further .xml part a
    // caller adds to the map. Only document.xml gets an Override, and only document.xml is
    // targeted from _rels/.rels.
    return {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml")"
         R"( ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument")"
         R"( Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml", document},
    };
}

// A paragraph of one run of plain text.
inline std::string PlainParagraph(const std::string& text) {
    // xml:space="preserve" keeps leading and trailing blanks, such as the trailing space of the
    // generator's hidden phrases, which the tests compare word for word.
    return R"(<w:p><w:r><w:t xml:space="preserve">)" + text + "</w:t></w:r></w:p>";
}

}  // namespace quarvel::testkit

/*
 * Makes SVG text self-contained by editing the string, and separately parses it to confirm that it
 * names nothing outside itself. The edit strips the DOCTYPE and adds missing namespace
 * declarations to the root tag by plain text search, with no parser. The check runs Expat over the
 * text with handlers that share one SvgCheck; the first handler to object records its reason there
 * and stops the parse. The check changes nothing, so text that needs the edit has to go through it
 * first.
 */
#include "clp/StandaloneSvg.h"

#include <cstring>

#include <expat.h>

namespace clp {
namespace {

const char kSvgNamespace[] = "http://www.w3.org/2000/svg";
const char kXlinkNamespace[] = "http://www.w3.org/1999/xlink";

// Setting bit 0x20 folds ASCII letters to lower case, so 'D' (0x44) and 'd' (0x64) compare equal.
// Text shorter than the prefix fails at its terminator.
bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || (*text | 0x20) != (*prefix | 0x20)) return false;
    return true;
}

// A reference that stays inside the document: a fragment, or data carried in it.
bool isOwnReference(const char* value) {
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\r') ++value;
    return *value == '#' || startsWithNoCase(value, "data:");
}

// Every url(...) in a value or style sheet names a fragment of the document.
bool urlsAreOwn(const std::string& text) {
    // The search runs on a lower-cased copy, so URL( and @Import are found too. Only A to Z are
    // changed, which leaves UTF-8 bytes alone.
    std::string lower = text;
    for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower.find("@import") != std::string::npos) return false;
    // For "url( '#a')" the scan starts after the parenthesis, skips the space and the quote and
    // lands on '#', which passes. "url(http:" stops at 'h' and fails, as does a "url(" that ends
    // the text.
    for (size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
        size_t next = at + 4;
        while (next < lower.size() && (lower[next] == ' ' || lower[next] == '\'' || lower[next] == '"')) ++next;
        if (next >= lower.size() || lower[next] != '#') return false;
    }
    return true;
}

// State of one parse, handed to each handler as Expat's user data. An empty problem means that
// nothing has been refused so far.
struct SvgCheck {
    XML_Parser parser = nullptr;
    int depth = 0;
    bool inStyle = false;
    std::string problem;
};

// The first reason wins, because Expat may still call some handlers after a stop. XML_FALSE makes
// the stop final, so XML_Parse then returns an error status.
void refuse(SvgCheck* check, const std::string& why) {
    if (check->problem.empty()) check->problem = why;
    XML_StopParser(check->parser, XML_FALSE);
}

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* check = static_cast<SvgCheck*>(data);
    // The parser is created without namespace processing, so names arrive as written, prefix
    // included. Cutting at the colon lets "svg:script" be judged as "script".
    const char* local = std::strchr(name, ':') != nullptr ? std::strchr(name, ':') + 1 : name;
    // Depth is 0 only for the root, and the increment happens in the same test so that children
    // skip this block.
    if (check->depth++ == 0) {
        bool svgNamespace = false;
        // Attributes come as name, value, name, value, ended by a null name. Without namespace
        // processing, xmlns is listed among them like the others.
        for (const XML_Char** a = attributes; *a != nullptr; a += 2)
            svgNamespace = svgNamespace || (std::strcmp(a[0], "xmlns") == 0 && std::strcmp(a[1], kSvgNamespace) == 0);
        if (std::strcmp(name, "svg") != 0 || !svgNamespace)
            return refuse(check, std::string("its root is <") + name + "> without the SVG namespace");
    }
    if (startsWithNoCase(local, "script") || startsWithNoCase(local, "foreignObject"))
        return refuse(check, std::string("it has a <") + name + "> element");
    // Tells the character handler whether the text that follows belongs to a style sheet.
    check->inStyle = startsWithNoCase(local, "style");
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        const char* attribute = std::strchr(a[0], ':') != nullptr ? std::strchr(a[0], ':') + 1 : a[0];
        // Matches by prefix, so onload and onclick are caught without a list of event names.
        if (startsWithNoCase(attribute, "on"))
            return refuse(check, std::string("it has an event handler, ") + a[0]);
        const bool reference = std::strcmp(attribute, "href") == 0 || std::strcmp(attribute, "src") == 0;
        // The url() test covers each attribute's value, since fill, style, filter and others can
        // hold one; href and src must also be a fragment or data as a whole.
        if ((reference && !isOwnReference(a[1])) || !urlsAreOwn(a[1]))
            return refuse(check, std::string("its ") + a[0] + " refers outside the document");
    }
}

void XMLCALL endElement(void* data, const XML_Char*) {
    auto* check = static_cast<SvgCheck*>(data);
    --check->depth;
    check->inStyle = false;
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
    auto* check = static_cast<SvgCheck*>(data);
    if (check->inStyle && !urlsAreOwn(std::string(text, size_t(length))))
        refuse(check, "its style sheet refers outside the document");
}

// Expat reports the start of the DOCTYPE before the declarations inside it, so this reason is the
// one kept when the DOCTYPE also declares entities.
void XMLCALL doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    refuse(static_cast<SvgCheck*>(data), "it has a DOCTYPE");
}

void XMLCALL entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                    const XML_Char*, const XML_Char*) {
    refuse(static_cast<SvgCheck*>(data), "it declares an entity");
}

// The XML declaration at the top of a document is not reported as a processing instruction, so it
// passes.
void XMLCALL instruction(void* data, const XML_Char* target, const XML_Char*) {
    refuse(static_cast<SvgCheck*>(data), std::string("it has a processing instruction, ") + target);
}

// The end of the root element's start tag, or npos.
size_t rootTagEnd(const std::string& svg, size_t* start) {
    for (size_t at = svg.find("<svg"); at != std::string::npos; at = svg.find("<svg", at + 4)) {
        // The character after "<svg" must end the name, otherwise an element whose name merely
        // begins with svg would match. *start is set only on a match.
        const char next = at + 4 < svg.size() ? svg[at + 4] : '\0';
        if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '>' || next == '/') {
            *start = at;
            return svg.find('>', at);
        }
    }
    return std::string::npos;
}

}  // namespace

void makeSvgStandalone(std::string* svg) {
    const size_t doctype = svg->find("<!DOCTYPE");
    if (doctype != std::string::npos) {
        // Its end: the '>' outside quotes, after any internal subset.
        char quote = '\0';
        // Starts just past the nine characters of "<!DOCTYPE". In <!DOCTYPE svg [<!ENTITY a
        // "b>">]> the first '>' is inside quotes and the second inside the bracket, so the third
        // one ends the declaration.
        size_t at = doctype + 9;
        int bracket = 0;
        for (; at < svg->size(); ++at) {
            const char c = (*svg)[at];
            if (quote != '\0') {
                if (c == quote) quote = '\0';
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++bracket;
            } else if (c == ']') {
                --bracket;
            } else if (c == '>' && bracket <= 0) {
                break;
            }
        }
        // A DOCTYPE that never closes is left in place.
        if (at < svg->size()) svg->erase(doctype, at + 1 - doctype);
    }
    size_t start = 0;
    const size_t end = rootTagEnd(*svg, &start);
    if (end == std::string::npos) return;
    const std::string tag = svg->substr(start, end - start);
    std::string declarations;
    if (tag.find(std::string("xmlns=\"") + kSvgNamespace + "\"") == std::string::npos)
        declarations += std::string(" xmlns=\"") + kSvgNamespace + "\"";
    // The prefix is looked for in the whole document but its declaration only in the root tag,
    // where one declaration serves every descendant.
    if (svg->find("xlink:") != std::string::npos && tag.find("xmlns:xlink=") == std::string::npos)
        declarations += std::string(" xmlns:xlink=\"") + kXlinkNamespace + "\"";
    // Inserts right after "<svg"; each declaration brings its own leading space, so "<svg>" and
    // "<svg width=..." both stay well formed. With nothing missing, the inserted string is empty.
    svg->insert(start + 4, declarations);
}

// *problem is written only when the result is false.
bool checkStandaloneSvg(const std::string& svg, std::string* problem) {
    SvgCheck check;
    // Naming the encoding here overrides whatever the XML declaration says.
    check.parser = XML_ParserCreate("UTF-8");
    if (check.parser == nullptr) {
        *problem = "out of memory checking the SVG";
        return false;
    }
    XML_SetUserData(check.parser, &check);
    XML_SetElementHandler(check.parser, startElement, endElement);
    XML_SetCharacterDataHandler(check.parser, characters);
    XML_SetStartDoctypeDeclHandler(check.parser, doctype);
    XML_SetEntityDeclHandler(check.parser, entity);
    XML_SetProcessingInstructionHandler(check.parser, instruction);
    // XML_TRUE marks this as the last piece of input, so an element left open is an error.
    const bool parsed = XML_Parse(check.parser, svg.data(), int(svg.size()), XML_TRUE) == XML_STATUS_OK;
    // A handler's refusal also makes the parse fail; its reason is kept rather than replaced by
    // Expat's message about an aborted parse.
    if (!parsed && check.problem.empty())
        check.problem = std::string("it is not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(check.parser)) +
                        " at line " + std::to_string(XML_GetCurrentLineNumber(check.parser));
    // Freed only after the error code and line number have been read from it.
    XML_ParserFree(check.parser);
    if (check.problem.empty()) return true;
    *problem = "the drawing is no SVG document that stands alone: " + check.problem;
    return false;
}

}  // namespace clp

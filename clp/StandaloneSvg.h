// An SVG document made to stand alone, and the check that it does: what a drawing library
// wrote is opened by other programs and browsers, so it must name nothing outside itself.
#pragma once

#include <string>

namespace clp {

// Drops a DOCTYPE (which names an external DTD) and declares the SVG namespace (and the
// XLink one, when used) on the root element.
void makeSvgStandalone(std::string* svg);

// Parses the document: false, with `problem` set, when it is not well-formed XML, has a
// DOCTYPE or entity, a root other than SVG's, a script, an event handler, or a reference
// (href, url()) to anything but a fragment of itself or data of its own.
bool checkStandaloneSvg(const std::string& svg, std::string* problem);

}  // namespace clp

// Blanking of HTML markup in place, so that the text left keeps the byte
// offsets of the document: the categorizer and concept extraction match
// the visible text of an HTML document and report offsets into it.
//
// Thread safety: works on the caller's buffer only.
#ifndef MVTCAT_MCATRULES_BLANK_HTML_MARKUP_H
#define MVTCAT_MCATRULES_BLANK_HTML_MARKUP_H

// Turns every byte of a tag (from "<" to its ">"), of a script (up to and
// with its closing "</script>" tag in lower, upper or capitalized case;
// a script without one runs to the end) and of the entities "&nbsp;" and "&amp;" into blanks; other
// bytes stay. With keep_meta set, a tag that contains "meta" keeps, after a
// name="keywords" or name="description" attribute, the value of its later
// content="..." attribute as text. The text keeps its length. A tag left
// open at the end of the text is blanked to the end. REQUIRES: text is
// zero-terminated.
void blank_html_markup(char* text, int keep_meta);

#endif  // MVTCAT_MCATRULES_BLANK_HTML_MARKUP_H

// The script engine's per-posting entry, as the run framework calls it.
#pragma once

#include <string>
#include <vector>

namespace tavrin {

class TArtikel;
class TEinstellungen;

// Runs the script once over the posting in article_lines. An empty text
// does nothing. Until the script engine runs scripts, this parses the
// posting into the article model and returns.
void ProcessArticle(TArtikel& article, std::vector<std::string>& article_lines, TEinstellungen& settings);

}  // namespace tavrin

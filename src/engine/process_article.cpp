/*
 * Joins the lines with CRLF into one text for the article, then clears its intro and changed flag;
 * no lines at all leave the article as it was.
 */
#include "engine/process_article.h"

#include "article/artikel.h"
#include "settings/einstellungen.h"

namespace tavrin {

void ProcessArticle(TArtikel& article, std::vector<std::string>& article_lines, TEinstellungen& /*settings*/) {
  std::size_t size = 0;
  // The 2 is for the CRLF, so a single empty line still goes through.
  for (const auto& line : article_lines) size += line.size() + 2;
  if (size == 0) return;
  std::string text;
  text.reserve(size);
  for (const auto& line : article_lines) text.append(line).append("\r\n");
  article.SetText(std::move(text));
  article.Intro.clear();
  article.ArticleChanged = false;
}

}  // namespace tavrin

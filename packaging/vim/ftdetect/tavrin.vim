" Tavrin's script and the files it includes: tavrin.def anywhere, and the
" .def files of a Tavrin home (~/.config/tavrin/); "set", as Vim itself
" takes *.def for Modula-2. Another include can say so in a comment line:
"   ; vim: filetype=tavrin
au BufRead,BufNewFile tavrin.def,*/tavrin/*.def set filetype=tavrin

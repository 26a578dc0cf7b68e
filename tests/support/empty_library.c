/* An empty shared library. Built under the file name of a library that a
 * program opens at run time and found first through LD_LIBRARY_PATH, it runs
 * the program as where that library cannot be loaded: it has none of the
 * entry points the program looks up. (C wants one declaration at least.) */
int tpa_empty_library;

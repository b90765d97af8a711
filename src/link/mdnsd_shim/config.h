// libmdnsd's installed headers include a "config.h" from the library's own
// build, which its development package does not ship. Nothing in it changes
// the declarations we use; this empty stand-in lets them compile.

/* The shared library takes all its code from the core archive; this unit only gives it a source. */

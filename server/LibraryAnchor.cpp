// The shared library's own translation unit: the component is made of the
// static parts linked whole into it.

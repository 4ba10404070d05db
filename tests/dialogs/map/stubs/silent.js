// Stands in for a library that loads but never comes up: the page must give up on it.
window.__silent = true;

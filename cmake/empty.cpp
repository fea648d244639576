// Keeps the host-side application library non-empty while its sources grow.

// Placeholder until the text lookup lands.

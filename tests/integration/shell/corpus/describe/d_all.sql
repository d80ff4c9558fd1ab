\d
\d shop.*

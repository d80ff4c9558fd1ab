\di
\di shop.*
\dv shop.*
\ds shop.*

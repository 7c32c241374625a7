\begindata{text,1}
\textdsversion{12}
Text with \\begindata{raster,9} escaped, and \bold{styles}.
\begindata{cel,2}
\begindata{raster,3}
2 0 136533 136533 0 0 16 2
bits 3 16 2
#a5 |
gZ |
\enddata{raster, 3}
\enddata{cel,2}
\view{celview,2,0,0,0}\begindata{raster,4}
2 0 0 0 0 0 0 0
bits 4 8 3
ff|
\enddata{raster,4}
\begindata{image, 5}
format: gif
R0lGODlhAgADAAAAADs=
\enddata{image, 5}
\begindata{image,6}
format: jpeg
/9j/4AAEAAD/wAALCAAFAAcBAREA/9k=
\enddata{image,6}
}}\enddata{text,1}

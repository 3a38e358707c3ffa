# pw_add_version_resource(target): gives an executable our version resource.
function(pw_add_version_resource target)
endfunction()
